"""apple_probe on damaged and random files: a report every time, within bounded time, in
bounded memory. Probes run in a child interpreter, so that a crash fails the test instead of
ending the test run."""
import json
import os
import random

from probe_checks import EMPTY_REPORT, run_python

PROBE_EACH = """
import sys, _reelwright
for path in sys.argv[1:]:
    print(_reelwright.apple_probe(path), flush=True)
"""

MEMORY_AFTER_PROBES = """
import os, sys, _reelwright
page = os.sysconf("SC_PAGE_SIZE")
def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * page
for count in range(1, 1001):
    _reelwright.apple_probe(sys.argv[1])
    if count in (100, 1000):
        print(resident())
"""


def damaged_copies(original: bytes, folder, seed=20261221):
    """Truncated, bit-flipped and random files, named .mp4."""
    rng = random.Random(seed)
    contents = [original[:length] for length in
                (8, 64, 512, len(original) // 3, len(original) // 2, len(original) - 100)]
    for flips in (1, 8, 64, 64, 256, 1024):
        damaged = bytearray(original)
        for _ in range(flips):
            damaged[rng.randrange(len(damaged))] ^= 1 << rng.randrange(8)
        contents.append(bytes(damaged))
    contents += [rng.randbytes(size) for size in (1, 100, 4096, 65536)]
    contents.append(b"\0" * 4096)
    paths = []
    for number, content in enumerate(contents):
        path = folder / f"damaged-{number}.mp4"
        path.write_bytes(content)
        paths.append(str(path))
    return paths


def test_damaged_files_give_a_report_each(media, tmp_path):
    for original in ("h264_aac.mp4", "subtitles.mp4"):
        paths = damaged_copies(media(original).read_bytes(), tmp_path)
        result = run_python(PROBE_EACH, *paths)
        assert result.returncode == 0, result.stderr[-2000:]
        reports = [json.loads(line) for line in result.stdout.splitlines()]
        assert len(reports) == len(paths)
        for report in reports:
            assert set(report) == set(EMPTY_REPORT)
            assert all(isinstance(report["decoded_samples"].get(kind, False), bool)
                       for kind in ("vide", "soun"))


def test_memory_stays_flat_over_a_thousand_probes(media):
    result = run_python(MEMORY_AFTER_PROBES, str(media("h264_aac.mp4")), timeout=900)
    assert result.returncode == 0, result.stderr[-2000:]
    after_100, after_1000 = map(int, result.stdout.split())
    assert after_1000 - after_100 < 24 * 2**20


def test_fifo_gives_an_empty_report_instead_of_blocking(tmp_path):
    fifo = tmp_path / "stream.mp4"
    os.mkfifo(fifo)
    result = run_python(PROBE_EACH, str(fifo), timeout=60)
    assert result.returncode == 0, result.stderr[-2000:]
    assert json.loads(result.stdout) == EMPTY_REPORT
