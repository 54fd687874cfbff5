"""Quillmere's Python program: a Qt Quick window over the native parts of the application.

Without a display it runs on Qt's offscreen platform, prints each line that the window shows
and quits once its work is done, so a run on a machine without a screen ends with a readable
result.
"""
import os
import signal
import sys
from pathlib import Path

# Until QuitOnInterrupt takes Ctrl+C over, it ends the process as it ends any program: the
# interpreter's KeyboardInterrupt, raised inside PySide6's imports or while the application
# object is made, aborts or crashes their native code. Ignored at the start, SIGINT stays so.
if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, signal.SIG_DFL)

from PySide6.QtCore import Property, QObject, Signal, Slot  # only once Ctrl+C is settled
from PySide6.QtGui import QGuiApplication
from PySide6.QtQml import QQmlApplicationEngine
from PySide6.QtQuickControls2 import QQuickStyle

from interrupt import QuitOnInterrupt
from media_jobs import RemuxJob
from notifications import (BridgeAnswers, BridgeSettled, NotificationState,
                           post_download_notification)

BUNDLE = Path(__file__).resolve().parent


class StatusBoard(QObject):
    """The lines that the window shows, one per subject, in the order they first appeared."""

    linesChanged = Signal()

    def __init__(self, echo: bool):
        super().__init__()
        self._lines: dict[str, str] = {}
        self._echo = echo

    @Property("QStringList", notify=linesChanged)
    def lines(self) -> list[str]:
        return [f"{subject}: {text}" for subject, text in self._lines.items()]

    @Slot(str, str)
    def show(self, subject: str, text: str) -> None:
        self._lines[subject] = displayable(text)
        if self._echo:
            echo(f"{subject}: {self._lines[subject]}")
        self.linesChanged.emit()


class QuitWhenDone:
    """Quits the application once every named part of the work has finished."""

    def __init__(self, app: QGuiApplication, *parts: str):
        self._app = app
        self._pending = set(parts)

    def finished(self, part: str) -> None:
        self._pending.discard(part)
        if not self._pending:
            self._app.quit()


def displayable(text: str) -> str:
    """TEXT as Qt can take it. The bytes of a name that is not UTF-8 reach Python as lone
    surrogates, on which PySide's conversion fails; they are shown as escapes of those bytes."""
    try:
        return text.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")
    except UnicodeEncodeError:  # surrogates that stand for no byte
        return text.encode("utf-8", "backslashreplace").decode("utf-8")


def echo(line: str, stream=None) -> None:
    """Prints LINE; a stream that has gone, such as a closed pipe, stops none of the work."""
    try:
        print(line, file=stream or sys.stdout, flush=True)
    except OSError:
        pass


def announce_download(output: str, settled: BridgeSettled) -> None:
    """Posts the "download-results" notification for a file that is ready."""
    try:
        post_download_notification("Download finished",
                                   displayable(f"{Path(output).name} is ready to play"))
    except OSError as error:
        echo(f"The notification could not be posted: {error}", sys.stderr)
    else:
        settled.notify_sent()


def has_display() -> bool:
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def main() -> None:
    if not has_display():
        os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    QQuickStyle.setStyle("Material")
    app = QGuiApplication([displayable(argument) for argument in sys.argv])
    app.setApplicationName("Quillmere")
    headless = app.platformName() in ("offscreen", "minimal")
    QuitOnInterrupt(app)  # owned by the application object

    board = StatusBoard(echo=headless)
    engine = QQmlApplicationEngine()
    engine.setInitialProperties({"board": board})
    engine.load(BUNDLE / "Main.qml")
    if not engine.rootObjects():
        raise RuntimeError("Main.qml could not be loaded")

    board.show("Python", sys.version.split()[0])
    board.show("Qt", f"{app.platformName()} platform")
    answers = BridgeAnswers(app)
    notification_state = NotificationState(answers)
    notification_state.stateChanged.connect(lambda state: board.show("Notifications", state))
    if answers.unwatchable:
        board.show("Notifications", f"cannot follow the bridge ({answers.unwatchable})")
    settled = BridgeSettled(answers)

    remux = RemuxJob()
    app.aboutToQuit.connect(remux.abandon)
    remux.finished.connect(lambda line: board.show("Remux", line))
    remux.probed.connect(lambda report: board.show("Probe", report))
    remux.written.connect(lambda output: announce_download(output, settled))
    if headless:
        # Done once the remux has ended and the bridge has published what follows its
        # notification; the wait for the bridge is bounded, should it never answer.
        done = QuitWhenDone(app, "remux", "notifications")
        settled.settled.connect(lambda: done.finished("notifications"))
        settled.overdue.connect(lambda: echo(
            f"The notification bridge did not answer within {settled.LIMIT_MS // 1000} s",
            sys.stderr))
        settled.overdue.connect(lambda: done.finished("notifications"))
        remux.finished.connect(lambda _line: done.finished("remux"))
        remux.finished.connect(settled.start)
    board.show("Remux", "running")
    remux.start(sys.argv[1:], BUNDLE)
    app.exec()


# The host ends the process once the run returns: no sys.exit, which would end it here.
if __name__ == "__main__":
    main()
