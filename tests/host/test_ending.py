"""The host's ending holds whatever the Python program leaves behind: status 0, no finalisation,
the failure line when the run failed, threads that still run."""
import random
import subprocess

import pytest

from bundle_runs import (HANG_SECONDS, Ending, assert_each_ends_as, copy_bundle, interrupt_host,
                         program_environment, run_host, run_many)

# A window whose Repeater replaces its delegates each time the list changes, so that deletions
# are pending when the program ends; the ending given by the first argument follows. The exit
# function runs only if the interpreter is finalised.
PROGRAM = r"""
import atexit, sys
from PySide6.QtCore import Property, QObject, QTimer, Signal
from PySide6.QtGui import QGuiApplication
from PySide6.QtQml import QQmlApplicationEngine


class Board(QObject):
    linesChanged = Signal()

    def __init__(self):
        super().__init__()
        self._lines = []

    @Property("QStringList", notify=linesChanged)
    def lines(self):
        return self._lines

    def show(self, line):
        self._lines = [*self._lines, line]
        self.linesChanged.emit()


atexit.register(print, "finalised")
app = QGuiApplication(sys.argv)
board = Board()
engine = QQmlApplicationEngine()
engine.setInitialProperties({"board": board})
engine.loadData(b'''
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    id: window
    required property var board
    visible: true
    Column {
        Repeater {
            model: window.board.lines
            delegate: Label { required property string modelData; text: modelData }
        }
    }
}
''')
assert engine.rootObjects()
if sys.argv[1] == "after-loop":
    QTimer.singleShot(0, app.quit)
    app.exec()
board.show("first")
board.show("second")
print("shown")
if sys.argv[1] == "raises":
    raise RuntimeError("left with deletions pending")
"""


@pytest.mark.parametrize("ending, last_line", [
    ("returns", " initialized"),
    ("after-loop", " initialized"),
    ("raises", "Python script failed (code -1)"),
])
def test_program_leaving_deletions_pending_ends_with_status_zero(bundle_with, ending, last_line):
    result = run_host(bundle_with(PROGRAM), ending)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "shown\n"
    assert result.stderr.splitlines()[-1].endswith(last_line)
    if ending == "raises":
        assert "RuntimeError: left with deletions pending" in result.stderr


# A thread that emits a Qt signal without pause while the program returns, and an object of the
# application's whose Python attributes hold sockets, as the shipped program's Ctrl+C handler
# does: closing a socket lets go of the interpreter lock.
EMITTING_THREAD = r"""
import socket, sys, threading
from PySide6.QtCore import QCoreApplication, QObject, Signal


class Emitter(QObject):
    ping = Signal(object)


class Sockets(QObject):
    def __init__(self, parent):
        super().__init__(parent)
        self.pair = socket.socketpair()


def emit_forever():
    while True:
        emitter.ping.emit(1)


app = QCoreApplication(sys.argv)
Sockets(app)
emitter = Emitter()
threading.Thread(target=emit_forever, daemon=sys.argv[1] == "daemon").start()
"""
EMITTING_RUNS = 20


@pytest.mark.parametrize("thread", ["daemon", "non-daemon"])
def test_program_returning_while_its_thread_emits_ends_with_status_zero(bundle_with, thread):
    bundle = bundle_with(EMITTING_THREAD)

    def run(_number):
        try:
            result = run_host(bundle, thread, timeout=HANG_SECONDS)
        except subprocess.TimeoutExpired:
            return Ending(None, "")
        return Ending(result.returncode, result.stderr)

    assert_each_ends_as(run_many(run, EMITTING_RUNS), "status 0")


# A thread that writes to standard error through C's stream, as FFmpeg's log does, and so blocks
# in the write, holding the stream's lock, once the pipe is full; the program returns then.
WRITING_THREAD = r"""
import ctypes, fcntl, termios, threading, time
libc = ctypes.CDLL(None)
stderr = ctypes.c_void_p.in_dll(libc, "stderr")


WRITE = 4096  # written whole or not at all, however much room is left


def write_forever():
    while True:
        libc.fputs(b"x" * WRITE, stderr)


def room_left():
    unread = int.from_bytes(fcntl.ioctl(2, termios.FIONREAD, bytes(4)), "little")
    return fcntl.fcntl(2, fcntl.F_GETPIPE_SZ) - unread


threading.Thread(target=write_forever, daemon=True).start()
while room_left() >= WRITE:
    time.sleep(0.01)
"""


def test_program_returning_while_its_thread_is_stuck_on_a_full_pipe_ends_with_status_zero(
        bundle_with):
    bundle = bundle_with(WRITING_THREAD)
    # Standard error is never read: the thread fills the pipe and waits.
    with subprocess.Popen([str(bundle / "Quillmere")], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE) as process:
        try:
            assert process.wait(HANG_SECONDS) == 0
        finally:
            process.kill()


REMUX_RUNS = 16


def test_ctrl_c_during_a_remux_ends_the_program_with_status_zero(tmp_path, long_ts_input):
    # The shipped program; the signal comes at an even spread of moments over the remux, while
    # the job's thread runs.
    source, seconds = long_ts_input
    bundle = copy_bundle(tmp_path / "bundle")

    def run(number):
        folder = tmp_path / f"run-{number}"
        folder.mkdir()
        moment = seconds * (number + random.random()) / REMUX_RUNS
        return interrupt_host(bundle, moment, str(source), str(folder / "output.mp4"),
                              env=program_environment(folder), after_line="Remux: running")

    assert_each_ends_as(run_many(run, REMUX_RUNS), "status 0")
