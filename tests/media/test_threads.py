"""remux releases the interpreter lock for its media work: other Python threads run meanwhile,
and several remux calls run at the same time.

Each remux here reads a named pipe that a Python thread of the test feeds, so a remux can only
end if other Python code runs while it waits inside the call; no timing is measured."""
import faulthandler
import os
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import _reelwright

TIMEOUT = 60


@pytest.fixture(autouse=True)
def watchdog():
    """Ends the process with every thread's traceback if a call holds the lock and the pipes
    are never fed: faulthandler's timer runs without the interpreter lock."""
    faulthandler.dump_traceback_later(TIMEOUT * 2, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


def pipe(folder, name):
    path = folder / name
    os.mkfifo(path)
    return path


def feed(path, data: bytes, release: threading.Event | None = None):
    """Writes DATA into the pipe at PATH; with RELEASE, the second half only once it is set."""
    with open(path, "wb") as writer:
        half = len(data) // 2 if release else len(data)
        writer.write(data[:half])
        writer.flush()
        if release:
            assert release.wait(TIMEOUT)
            writer.write(data[half:])


def test_a_python_thread_feeds_the_input_that_remux_is_reading(ts_input, tmp_path):
    expected = _reelwright.remux(str(ts_input), str(tmp_path / "plain.mp4"), {}, None)
    source = pipe(tmp_path, "input.ts")
    feeder = threading.Thread(target=feed, args=(source, ts_input.read_bytes()), daemon=True)
    feeder.start()
    assert _reelwright.remux(str(source), str(tmp_path / "out.mp4"), {}, None) == expected
    feeder.join(TIMEOUT)


def test_a_second_remux_runs_to_its_end_while_the_first_waits_for_input(ts_input, tmp_path):
    data = ts_input.read_bytes()
    expected = _reelwright.remux(str(ts_input), str(tmp_path / "plain.mp4"), {}, None)
    first, second = pipe(tmp_path, "first.ts"), pipe(tmp_path, "second.ts")
    release_first = threading.Event()
    with ThreadPoolExecutor(4) as pool:
        pool.submit(feed, first, data, release_first)
        first_remux = pool.submit(_reelwright.remux, str(first), str(tmp_path / "first.mp4"),
                                  {}, None)
        pool.submit(feed, second, data)
        second_remux = pool.submit(_reelwright.remux, str(second), str(tmp_path / "second.mp4"),
                                   {}, None)
        # The first call has only half of its input and cannot end before it gets the rest.
        assert second_remux.result(TIMEOUT) == expected
        assert not first_remux.done()
        release_first.set()
        assert first_remux.result(TIMEOUT) == expected
