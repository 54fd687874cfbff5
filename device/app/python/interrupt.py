"""Ctrl+C for a program that waits in Qt's event loop."""
import signal
import socket

from PySide6.QtCore import QCoreApplication, QObject, QSocketNotifier, QTimer


class QuitOnInterrupt(QObject):
    """Quits APP's event loop on SIGINT, whatever the loop is waiting for.

    Python's handler only notes the signal for the interpreter's next run, and the interpreter
    does not run while Qt waits; the interpreter's wake-up socket wakes the loop, whose slot is
    that next run. A process that started with SIGINT ignored, as jobs started in the
    background do, keeps it ignored.
    """

    def __init__(self, app: QCoreApplication):
        super().__init__(app)
        if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
            return
        self._wake_up = socket.socketpair()  # kept open as long as the handler may write
        reader, writer = self._wake_up
        for end in self._wake_up:
            end.setblocking(False)
        signal.set_wakeup_fd(writer.fileno())
        # Posted, so that a signal that comes before the loop has started still ends it.
        signal.signal(signal.SIGINT, lambda _number, _frame: QTimer.singleShot(0, app, app.quit))
        self._notifier = QSocketNotifier(reader.fileno(), QSocketNotifier.Type.Read, self)
        self._notifier.activated.connect(lambda: reader.recv(64))
