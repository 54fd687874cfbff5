"""Damaged inputs and covers give a packet count or the RuntimeError: no crash, no invalid
memory access and no lost memory, as valgrind's memcheck sees it."""
import random
import subprocess
import sys
from pathlib import Path

import pytest

import _reelwright

PACKAGES = Path(_reelwright.__file__).parent
SUPPRESSIONS = Path(__file__).with_name("cpython-leaks.supp")

CHILD = r"""
import sys
sys.path.insert(0, sys.argv[1])
import _reelwright
output, cover, *inputs = sys.argv[2:]
for path in inputs:
    for picture in (None, cover):
        try:
            assert isinstance(_reelwright.remux(path, output, {"title": "t"}, picture), int)
        except RuntimeError as error:
            assert str(error).startswith("FFmpeg remux failed: "), error
    try:
        _reelwright.remux(inputs[0], output, {}, path)
    except RuntimeError:
        pass
print("corpus done", flush=True)
"""


def damaged_copies(source: Path, folder: Path, rng: random.Random) -> list[Path]:
    data = source.read_bytes()
    copies = {}
    for fraction in (0.02, 0.3, 0.77):
        copies[f"cut-{fraction}"] = data[:int(len(data) * fraction)]
    for flips in (1, 20, 400):
        damaged = bytearray(data)
        for _ in range(flips):
            damaged[rng.randrange(len(damaged))] ^= 1 << rng.randrange(8)
        copies[f"flip-{flips}"] = bytes(damaged)
    paths = []
    for name, content in copies.items():
        path = folder / f"{name}-{source.name}"
        path.write_bytes(content)
        paths.append(path)
    return paths


@pytest.fixture(scope="session")
def corpus(tmp_path_factory, ts_input, mp4_with_cover, png_cover) -> list[Path]:
    folder = tmp_path_factory.mktemp("corpus")
    rng = random.Random(20240611)
    paths = [path for source in (ts_input, mp4_with_cover, png_cover)
             for path in damaged_copies(source, folder, rng)]
    noise = folder / "random.ts"
    noise.write_bytes(rng.randbytes(40_000))
    header_then_noise = folder / "header-then-noise.mp4"
    header_then_noise.write_bytes(mp4_with_cover.read_bytes()[:4096] + rng.randbytes(30_000))
    return [*paths, noise, header_then_noise]


def test_damaged_files_under_memcheck(corpus, png_cover, tmp_path):
    command = ["valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
               "--errors-for-leak-kinds=definite", "--show-leak-kinds=definite",
               f"--suppressions={SUPPRESSIONS}",
               sys.executable, "-c", CHILD, str(PACKAGES), str(tmp_path / "out.mp4"),
               str(png_cover), *map(str, corpus)]
    result = subprocess.run(command, env={"PYTHONMALLOC": "malloc", "PATH": "/usr/bin:/bin"},
                            capture_output=True, text=True, timeout=600)
    valgrind_report = "\n".join(line for line in result.stderr.splitlines()
                                if line.startswith("=="))
    assert result.returncode == 0, valgrind_report or result.stderr[-3000:]
    assert "corpus done" in result.stdout
