"""Ctrl+C for a program that waits in Qt's event loop."""
import signal
import socket

from PySide6.QtCore import QCoreApplication, QObject, QSocketNotifier, QTimer

# The signals that quit the loop.
QUITTING = (signal.SIGINT, signal.SIGTERM)


class QuitOnInterrupt(QObject):
    """Quits APP's event loop on SIGINT or SIGTERM, whatever the loop is waiting for.

    Python's handler only notes the signal for the interpreter's next run, and the interpreter
    does not run while Qt waits; the interpreter's wake-up socket wakes the loop, whose slot is
    that next run. A process that started with one of them ignored, as jobs started in the
    background do with SIGINT, keeps it ignored.
    """

    def __init__(self, app: QCoreApplication):
        super().__init__(app)
        quitting = [number for number in QUITTING if signal.getsignal(number) is not signal.SIG_IGN]
        if not quitting:
            return
        self._wake_up = socket.socketpair()  # kept open as long as the handler may write
        reader, writer = self._wake_up
        for end in self._wake_up:
            end.setblocking(False)
        signal.set_wakeup_fd(writer.fileno())
        # Posted, so that a signal that comes before the loop has started still ends it.
        for number in quitting:
            signal.signal(number, lambda _number, _frame: QTimer.singleShot(0, app, app.quit))
        self._notifier = QSocketNotifier(reader.fileno(), QSocketNotifier.Type.Read, self)
        self._notifier.activated.connect(lambda: reader.recv(64))
