"""The Python side of the notification bridge.

The host's bridge watches the folder QuillmereNotifications in the user's caches directory.
Commands go to it as notifications-request.json; the permission state comes back in
notifications-state.json as {"state": "allowed" | "denied" | "pending"}.
"""
import json
import os
import tempfile
from pathlib import Path

from PySide6.QtCore import QFileSystemWatcher, QObject, QStandardPaths, QTimer, Signal

COMMAND_FILE = "notifications-request.json"
STATE_FILE = "notifications-state.json"
STATES = ("allowed", "denied", "pending")


def notification_folder() -> Path:
    caches = QStandardPaths.writableLocation(QStandardPaths.StandardLocation.GenericCacheLocation)
    return Path(caches) / "QuillmereNotifications"


def send_command(command: dict) -> None:
    """Hands COMMAND to the bridge as one whole file, so it is never read half written.

    Raises OSError when the folder cannot be written (the bridge creates it when the
    application object is made).
    """
    folder = notification_folder()
    descriptor, partial = tempfile.mkstemp(prefix=".request-", suffix=".partial", dir=folder)
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8") as file:
            json.dump(command, file)
        os.replace(partial, folder / COMMAND_FILE)
    except BaseException:
        Path(partial).unlink(missing_ok=True)
        raise


def post_download_notification(title: str, message: str) -> None:
    """Posts the "download-results" notification, if the user allows notifications."""
    send_command({"action": "notify", "title": title, "message": message})


def read_state(path: Path) -> str | None:
    try:
        document = json.loads(path.read_bytes())
    except (OSError, ValueError):
        return None
    state = document.get("state") if isinstance(document, dict) else None
    return state if state in STATES else None


def _version(path: Path):
    try:
        status = path.stat()
    except OSError:
        return None
    return status.st_ino, status.st_mtime_ns


class NotificationState(QObject):
    """Follows the state file that the bridge publishes.

    stateChanged carries the first state that the bridge publishes after this object was made
    (a file left by an earlier run does not count), and then every state unlike the last one.
    """

    stateChanged = Signal(str)

    def __init__(self, parent: QObject | None = None):
        super().__init__(parent)
        self._path = notification_folder() / STATE_FILE
        self._seen = _version(self._path)
        self._state: str | None = None
        self._watcher = QFileSystemWatcher([str(self._path.parent)], self)
        self._watcher.directoryChanged.connect(self._folder_changed)

    def _folder_changed(self, _folder: str) -> None:
        version = _version(self._path)
        if version is None or version == self._seen:
            return
        self._seen = version
        state = read_state(self._path)
        if state is not None and state != self._state:
            self._state = state
            self.stateChanged.emit(state)


class BridgeSettled(QObject):
    """Tells when the bridge has dealt with the commands given so far: `settled` comes once no
    command file waits and the folder has not changed for a while, so the bridge has carried the
    last command out and published after it. Watched from start() on."""

    settled = Signal()

    def __init__(self, parent: QObject | None = None, quiet_ms: int = 300):
        super().__init__(parent)
        self._folder = notification_folder()
        self._quiet = QTimer(self, singleShot=True, interval=quiet_ms)
        self._quiet.timeout.connect(self._check)
        self._watcher = QFileSystemWatcher(self)
        self._watcher.directoryChanged.connect(lambda _folder: self._quiet.start())

    def start(self) -> None:
        self._watcher.addPath(str(self._folder))
        self._quiet.start()

    def _check(self) -> None:
        if not (self._folder / COMMAND_FILE).exists():
            self.settled.emit()
