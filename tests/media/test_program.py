"""The application's Python program remuxes the file named on its command line, or the bundle's
sample, on a worker thread, prints the line the window shows and quits when the job is done."""
import fcntl
import os
import random
import re
import signal
import subprocess
import termios
import time
from pathlib import Path

import pytest

from bundle_runs import PROGRAM, run_host, start_host
from media_checks import codecs, probe, readable_mp4, top_level_boxes


def start_program(bundle: Path, *args: str, cache: Path) -> subprocess.Popen:
    """The program, started as from a terminal, once it shows that its remux runs."""
    return start_host(bundle, *args, env={"XDG_CACHE_HOME": str(cache)},
                      after_line="Remux: running")


def run_program(bundle: Path, *args: str, cache: Path) -> list[str]:
    """The Remux lines of a run that ended as the host ends it, without a traceback."""
    result = run_host(bundle, *args, env={"XDG_CACHE_HOME": str(cache)})
    assert result.returncode == 0, result.stderr
    assert "Traceback" not in result.stderr and "Python script failed" not in result.stderr
    return [line for line in result.stdout.splitlines() if line.startswith("Remux: ")]


@pytest.mark.parametrize("arguments, output, streams", [
    ((), "cache/Quillmere/sample.mp4", ["h264", "aac"]),
    (("{input}",), "input.mp4", ["h264", "aac"]),
    (("{input}", "{folder}/named.m4v", "{cover}"), "named.m4v", ["h264", "aac", "png"]),
], ids=["sample", "input", "input-output-cover"])
def test_program_remuxes_and_quits(bundle_with, ts_input, png_cover, tmp_path, arguments, output,
                                   streams):
    source = tmp_path / "input.ts"
    source.write_bytes(ts_input.read_bytes())
    values = {"input": source, "cover": png_cover, "folder": tmp_path}
    lines = run_program(bundle_with(PROGRAM.read_text(encoding="utf-8")),
                        *(argument.format(**values) for argument in arguments),
                        cache=tmp_path / "cache")
    written = tmp_path / output
    assert lines[-1].startswith("Remux: ") and lines[-1].endswith(f" packets written to {written}")
    assert int(lines[-1].split()[1]) > 0
    assert codecs(probe(written)) == streams
    boxes = top_level_boxes(written)
    assert boxes.index("moov") < boxes.index("mdat")


def test_program_shows_the_error_and_quits(bundle_with, tmp_path):
    lines = run_program(bundle_with(PROGRAM.read_text(encoding="utf-8")),
                        str(tmp_path / "missing.ts"), cache=tmp_path / "cache")
    assert lines[-1] == "Remux: FFmpeg remux failed: No such file or directory (-2)"


@pytest.mark.parametrize("arguments, cache, line", [
    ((), "file", "The cache folder {folder}/file/Quillmere cannot be made: Not a directory"),
    (("",), "cache", "'' names no file to name the output after: name an OUTPUT"),
    (("/",), "cache", "'/' names no file to name the output after: name an OUTPUT"),
], ids=["cache-is-a-file", "empty-input", "root-input"])
def test_program_shows_a_job_that_cannot_be_prepared_and_quits(bundle_with, tmp_path,
                                                                arguments, cache, line):
    (tmp_path / "file").touch()
    lines = run_program(bundle_with(PROGRAM.read_text(encoding="utf-8")), *arguments,
                        cache=tmp_path / cache)
    assert lines[-1] == "Remux: " + line.format(folder=tmp_path)


# The module refuses to write over what it reads; the program writes beside the output and
# renames, so it must refuse too.
@pytest.mark.parametrize("output, role", [
    ("{input}", "input"), ("{folder}/link.ts", "input"), ("{cover}", "cover"),
], ids=["the input", "a link to the input", "the cover"])
def test_program_never_puts_its_output_in_place_of_what_it_reads(bundle_with, ts_input, png_cover,
                                                                  tmp_path, output, role):
    source = tmp_path / "input.ts"
    source.write_bytes(ts_input.read_bytes())
    (tmp_path / "link.ts").symlink_to(source)
    cover = tmp_path / "cover.png"
    cover.write_bytes(png_cover.read_bytes())
    named = output.format(input=source, folder=tmp_path, cover=cover)
    lines = run_program(bundle_with(PROGRAM.read_text(encoding="utf-8")), str(source), named,
                        str(cover), cache=tmp_path / "cache")
    assert lines[-1] == f"Remux: {named} is the {role}: name another OUTPUT"
    assert source.read_bytes() == ts_input.read_bytes()
    assert cover.read_bytes() == png_cover.read_bytes()


def test_program_shows_what_became_of_a_name_that_is_not_utf8(bundle_with, ts_input, tmp_path):
    source = tmp_path / os.fsdecode(b"\xff\xfe.ts")
    source.write_bytes(ts_input.read_bytes())
    lines = run_program(bundle_with(PROGRAM.read_text(encoding="utf-8")), str(source),
                        cache=tmp_path / "cache")
    shown = f"{tmp_path}/\\xff\\xfe"
    # The media module refuses such a path; were it to take it, the line would name the output.
    refused = f"Remux: {shown}.ts is not a UTF-8 name: surrogates not allowed"
    assert lines[-1] == refused or lines[-1].endswith(f" packets written to {shown}.mp4")


def test_program_that_cannot_load_its_window_fails_through_the_host(bundle_with, tmp_path):
    bundle = bundle_with(PROGRAM.read_text(encoding="utf-8"))
    (bundle / "Main.qml").unlink()
    (bundle / "Main.qml").write_text("this is not QML\n", encoding="utf-8")
    result = run_host(bundle, env={"XDG_CACHE_HOME": str(tmp_path / "cache")})
    assert result.returncode == 0
    assert "RuntimeError: Main.qml could not be loaded" in result.stderr
    assert result.stderr.splitlines()[-1] == "Python script failed (code -1)"


def unread_bytes(descriptor: int) -> int:
    return int.from_bytes(fcntl.ioctl(descriptor, termios.FIONREAD, bytes(4)), "little")


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM],
                         ids=["SIGINT", "SIGTERM"])
@pytest.mark.parametrize("written", [0, 32 * 1024], ids=["waiting-for-input", "reading-input"])
def test_ctrl_c_or_sigterm_ends_the_program_during_its_remux(bundle_with, ts_input, tmp_path,
                                                             written, signal_number):
    fifo = tmp_path / "input.ts"
    os.mkfifo(fifo)
    bundle = bundle_with(PROGRAM.read_text(encoding="utf-8"))
    outputs = tmp_path / "outputs"
    outputs.mkdir()
    # Held open for writing and never closed: the remux never sees the input end.
    writer = os.open(fifo, os.O_RDWR) if written else None
    process = start_program(bundle, str(fifo), str(outputs / "output.mp4"),
                            cache=tmp_path / "cache")
    try:
        if writer is not None:
            os.write(writer, ts_input.read_bytes()[:written])
            deadline = time.monotonic() + 10
            while unread_bytes(writer) and time.monotonic() < deadline:
                time.sleep(0.01)
            assert not unread_bytes(writer), "the remux did not read its input"
        process.send_signal(signal_number)
        assert process.wait(5) == 0
    finally:
        process.kill()
        process.wait()
        if writer is not None:
            os.close(writer)
    assert list(outputs.iterdir()) == []


EARLIER_OUTPUT = b"the output of an earlier run"


@pytest.mark.parametrize("earlier", [None, EARLIER_OUTPUT], ids=["no-output", "earlier-output"])
def test_a_failed_remux_leaves_the_output_as_it_was(bundle_with, subtitle_only, tmp_path,
                                                   earlier):
    outputs = tmp_path / "outputs"
    outputs.mkdir()
    output = outputs / "output.mp4"
    if earlier:
        output.write_bytes(earlier)
    # The header is refused once the output has been opened: there is no stream to carry.
    lines = run_program(bundle_with(PROGRAM.read_text(encoding="utf-8")), str(subtitle_only),
                        str(output), cache=tmp_path / "cache")
    assert lines[-1] == "Remux: FFmpeg remux failed: Invalid argument (-22)"
    assert [path.name for path in outputs.iterdir()] == (["output.mp4"] if earlier else [])
    assert not earlier or output.read_bytes() == earlier


def private_file(output: Path) -> None:
    output.write_bytes(EARLIER_OUTPUT)
    output.chmod(0o600)


def link_to_a_file(output: Path) -> None:
    (output.parent / "target.mp4").write_bytes(EARLIER_OUTPUT)
    output.symlink_to("target.mp4")


@pytest.mark.parametrize("make, line, names, kept", [
    (private_file, "packets written to {output}", ["output.mp4"], lambda output: (
        readable_mp4(output) and output.stat().st_mode & 0o777 == 0o600)),
    (link_to_a_file, "packets written to {output}", ["output.mp4", "target.mp4"],
     lambda output: output.is_symlink() and readable_mp4(output.parent / "target.mp4")),
    (os.mkfifo, "{output} is not a regular file", ["output.mp4"],
     lambda output: output.is_fifo()),
], ids=["private-file", "link", "fifo"])
def test_the_output_keeps_what_its_name_was(bundle_with, ts_input, tmp_path, make, line, names,
                                           kept):
    outputs = tmp_path / "outputs"
    outputs.mkdir()
    output = outputs / "output.mp4"
    make(output)
    lines = run_program(bundle_with(PROGRAM.read_text(encoding="utf-8")), str(ts_input),
                        str(output), cache=tmp_path / "cache")
    assert lines[-1].endswith(line.format(output=output))
    assert sorted(path.name for path in outputs.iterdir()) == names
    assert kept(output)


RUNS_PER_SIGNAL = 8
# What a killed run may leave beside its output: the file it was writing, under a hidden name.
LEFTOVER = re.compile(r"\.output\.mp4\.\w+\.partial")


@pytest.mark.parametrize("signal_number, status", [
    (signal.SIGINT, 0), (signal.SIGTERM, 0), (signal.SIGKILL, -signal.SIGKILL),
], ids=["SIGINT", "SIGTERM", "SIGKILL"])
def test_a_signal_during_the_remux_leaves_the_earlier_output_or_a_whole_one(
        bundle_with, long_ts_input, tmp_path, signal_number, status):
    source, seconds = long_ts_input
    bundle = bundle_with(PROGRAM.read_text(encoding="utf-8"))
    for run in range(RUNS_PER_SIGNAL):
        outputs = tmp_path / f"run-{run}"
        outputs.mkdir()
        output = outputs / "output.mp4"
        earlier = EARLIER_OUTPUT if run % 2 else None
        if earlier:
            output.write_bytes(earlier)
        process = start_program(bundle, str(source), str(output), cache=tmp_path / "cache")
        moment = random.uniform(0, seconds * 1.25)
        what = f"{signal_number.name} {moment:.3f} s into a {seconds:.3f} s remux"
        time.sleep(moment)
        process.send_signal(signal_number)
        try:
            # A signal that comes once the program has ended by itself changes nothing.
            assert process.wait(10) in (status, 0), (what, process.communicate())
        finally:
            process.kill()
            process.communicate()
        names = sorted(path.name for path in outputs.iterdir())
        if signal_number == signal.SIGKILL:
            names = [name for name in names if not LEFTOVER.fullmatch(name)]
        assert names in ([], ["output.mp4"]), (what, names)
        if names and output.read_bytes() != earlier:
            assert readable_mp4(output), what
