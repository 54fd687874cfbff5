"""The Python side of the notification bridge.

The host's bridge watches the folder QuillmereNotifications in the user's caches directory.
Commands go to it as notifications-request.json; the permission state comes back in
notifications-state.json as {"state": "allowed" | "denied" | "pending"}.
"""
import json
import os
import tempfile
from pathlib import Path

from PySide6.QtCore import QObject, QStandardPaths, QTimer, Signal

from folder_events import FolderEvents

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


class BridgeAnswers(QObject):
    """What the bridge does in the notification folder from now on: `published` for each state
    file that it writes, with the state that the file holds ("" when it holds none), and `taken`
    each time it takes the command file away. Every publication counts, also two that come
    close together. A folder that cannot be watched gives neither; `unwatchable` then says why
    (the kernel may have no inotify instance or watch to spare), and is "" otherwise."""

    published = Signal(str)
    taken = Signal()

    def __init__(self, parent: QObject | None = None):
        super().__init__(parent)
        self._folder = notification_folder()
        try:
            self._events = FolderEvents(self._folder, self)
        except OSError as error:
            self.unwatchable = error.strerror or str(error)
            return
        self.unwatchable = ""
        self._events.arrived.connect(self._arrived)
        self._events.left.connect(self._left)

    def _arrived(self, name: str) -> None:
        if name == STATE_FILE:
            self.published.emit(read_state(self._folder / STATE_FILE) or "")

    def _left(self, name: str) -> None:
        if name == COMMAND_FILE:
            self.taken.emit()


class NotificationState(QObject):
    """stateChanged carries the first state that the bridge publishes after ANSWERS was made
    (a file left by an earlier run does not count), and then every state unlike the last one."""

    stateChanged = Signal(str)

    def __init__(self, answers: BridgeAnswers):
        super().__init__(answers)
        self._state = ""
        answers.published.connect(self._published)

    def _published(self, state: str) -> None:
        if state and state != self._state:
            self._state = state
            self.stateChanged.emit(state)


class BridgeSettled(QObject):
    """Tells when the bridge has published all that it owes: its first state and, for a
    "notify" command, the publication that follows the command at once and, where
    notifications are allowed, the one that follows the posting. From start() on, `settled`
    comes as soon as nothing is owed, or `overdue` once LIMIT_MS have passed without that.
    Without the folder's events nothing can tell what the bridge has done, so nothing is owed."""

    LIMIT_MS = 10_000

    settled = Signal()
    overdue = Signal()

    def __init__(self, answers: BridgeAnswers):
        super().__init__(answers)
        self._follows = not answers.unwatchable
        self._owed = 1 if self._follows else 0
        self._command_waits = False
        self._state_tells_posting = False
        self._limit = QTimer(self, singleShot=True, interval=self.LIMIT_MS)
        self._limit.timeout.connect(self.overdue)
        answers.taken.connect(self._taken)
        answers.published.connect(self._published)

    def notify_sent(self) -> None:
        """A "notify" command is in the folder for the bridge to take."""
        self._command_waits = self._follows

    def start(self) -> None:
        self._limit.start()
        self._check()

    def _taken(self) -> None:
        if self._command_waits:
            self._command_waits = False
            self._owed += 1
            self._state_tells_posting = True

    def _published(self, state: str) -> None:
        # The first state after the command was taken tells whether the bridge posts it; the
        # settings are the same for its publications made close together.
        if self._state_tells_posting:
            self._state_tells_posting = False
            if state == "allowed":
                self._owed += 1
        self._owed = max(self._owed - 1, 0)
        self._check()

    def _check(self) -> None:
        if self._limit.isActive() and not (self._owed or self._command_waits):
            self._limit.stop()
            self.settled.emit()
