"""What the notification bridge's tests share: the host's script, bounded waits, the test
notification service and its log, and the host with its notification folder."""
import ctypes
import json
import os
import select
import struct
import subprocess
import time
from pathlib import Path

SERVER = Path(__file__).with_name("notification_server.py")
# Debian's own Python, which has dbus-python and GLib; the test environment has neither.
SYSTEM_PYTHON = "/usr/bin/python3"

KEEP_RUNNING = """
import os, sys
from PySide6.QtCore import QSocketNotifier
from PySide6.{module} import {application}

app = {application}(sys.argv)
stdin = QSocketNotifier(sys.stdin.fileno(), QSocketNotifier.Type.Read)
stdin.activated.connect(lambda: os.read(sys.stdin.fileno(), 4096) or app.quit())
{extra}
app.exec()
"""


def host_script(gui: bool = False, extra: str = "") -> str:
    """A main.py that creates a core (or GUI) application object and runs until stdin closes."""
    return KEEP_RUNNING.format(module="QtGui" if gui else "QtCore",
                               application="QGuiApplication" if gui else "QCoreApplication",
                               extra=extra)


def without_inotify(limit: str) -> list[str]:
    """A launcher that runs a command in a user namespace of its own, whose inotify LIMIT
    ("max_inotify_instances" or "max_inotify_watches") it sets to 0. The limits count per user
    namespace, so the command has none to spare and nothing else on the machine loses any."""
    return ["unshare", "--user", "--map-root-user", "sh", "-c",
            f'echo 0 > /proc/sys/user/{limit} && exec "$@"', "sh"]


def user_namespaces_work() -> bool:
    return subprocess.run([*without_inotify("max_inotify_instances"), "true"],
                          capture_output=True).returncode == 0


def wait_until(condition, what: str, timeout: float = 10.0):
    """Polls CONDITION until it gives a true value, which it returns; fails after TIMEOUT."""
    deadline = time.monotonic() + timeout
    while not (result := condition()):
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.005)
    return result


def holds_for(condition, seconds: float = 1.0) -> bool:
    """Whether CONDITION stays true for SECONDS: the way to see that nothing more happens."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not condition():
            return False
        time.sleep(0.01)
    return True


def read_line(stream, what: str, timeout: float = 10.0) -> str:
    ready, _, _ = select.select([stream], [], [], timeout)
    if not ready:
        raise AssertionError(f"timed out waiting for {what}")
    return stream.readline().strip()


def stop(process: subprocess.Popen) -> None:
    if process.poll() is None:
        process.terminate()
    process.wait(10)


class NotificationServer:
    """The test notification service's log, and its process when the test started it."""

    def __init__(self, log: Path, process: subprocess.Popen | None = None):
        self.log = log
        self.process = process

    def stop(self) -> None:
        stop(self.process)

    def calls(self, *methods: str) -> list[dict]:
        """The calls of these methods, in the order the service received them."""
        if not self.log.exists():
            return []
        # Only whole lines: the service may be in the middle of writing the last one.
        text = self.log.read_text(encoding="utf-8")
        lines = text[:text.rfind("\n") + 1].splitlines()
        return [call for call in map(json.loads, lines) if call["method"] in methods]


class Bridge:
    """The host process and the two files of its notification folder."""

    def __init__(self, process: subprocess.Popen, folder: Path):
        self.process = process
        self.folder = folder

    @property
    def command_file(self) -> Path:
        return self.folder / "notifications-request.json"

    @property
    def state_file(self) -> Path:
        return self.folder / "notifications-state.json"

    def state(self) -> bytes | None:
        try:
            return self.state_file.read_bytes()
        except FileNotFoundError:
            return None

    def state_version(self):
        """Changes with every replacement of the state file."""
        try:
            status = self.state_file.stat()
        except FileNotFoundError:
            return None
        return status.st_ino, status.st_mtime_ns

    def wait_for_state_after(self, version, what: str = "a new state file") -> bytes:
        wait_until(lambda: self.state_version() not in (None, version), what)
        return self.state()

    def send(self, command) -> None:
        """Writes a command as the Python program does: a whole file that replaces the old."""
        text = command if isinstance(command, str) else json.dumps(command)
        partial = self.folder / ".command.partial"
        partial.write_text(text, encoding="utf-8")
        os.replace(partial, self.command_file)

    def hand_over(self, command) -> None:
        """Sends COMMAND and waits until the bridge has taken it, as the next command may then
        follow without taking its place. Watched without a pause, so that what the test does
        next follows the take as closely as it can."""
        self.send(command)
        deadline = time.monotonic() + 10
        while os.path.lexists(self.command_file):
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for the command to be taken")

    def finish(self) -> str:
        """Closes stdin, which ends the script; returns what the host printed."""
        output, _ = self.process.communicate(input="", timeout=20)
        return output


class RenamedIn:
    """Counts the renames of entries into FOLDER under NAME, from the kernel's events for the
    folder: every replacement counts, also those that come close together. The kernel merges an
    event with the one before it if they are alike; each rename's event of the name it leaves
    comes between two of the name it reaches."""

    MOVED_FROM = 0x40
    MOVED_TO = 0x80
    EVENT = struct.Struct("iIII")  # watch, mask, cookie, length of the name that follows

    def __init__(self, folder: Path, name: str):
        libc = ctypes.CDLL(None, use_errno=True)
        self._events = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        assert self._events >= 0, os.strerror(ctypes.get_errno())
        mask = self.MOVED_FROM | self.MOVED_TO
        assert libc.inotify_add_watch(self._events, os.fsencode(folder), mask) >= 0
        self._name = os.fsencode(name)
        self._count = 0

    def __enter__(self):
        return self

    def __exit__(self, *_):
        os.close(self._events)

    def count(self) -> int:
        while True:
            try:
                data = os.read(self._events, 64 * 1024)
            except BlockingIOError:
                return self._count
            offset = 0
            while offset < len(data):
                _watch, mask, _cookie, length = self.EVENT.unpack_from(data, offset)
                offset += self.EVENT.size + length
                name = data[offset - length:offset].rstrip(b"\0")
                if mask & self.MOVED_TO and name == self._name:
                    self._count += 1
