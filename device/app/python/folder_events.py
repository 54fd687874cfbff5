"""Names that come into a folder and go out of it, one report for each, from Linux's inotify.

QFileSystemWatcher says only that a folder changed, and merges changes that come close
together; a caller that counts replacements of a file needs every one.
"""
import ctypes
import os
import struct
from pathlib import Path

from PySide6.QtCore import QObject, QSocketNotifier, Signal

IN_MOVED_FROM = 0x40
IN_MOVED_TO = 0x80
IN_CREATE = 0x100
IN_DELETE = 0x200
EVENT = struct.Struct("iIII")  # watch, mask, cookie, length of the name that follows
READ_SIZE = 64 * 1024  # far more than the few events that a wake-up brings


class FolderEvents(QObject):
    """`arrived` carries the name of each entry linked into FOLDER (created, or renamed into
    it), `left` the name of each one unlinked or renamed out of it, in the order they happened.

    Raises OSError when FOLDER cannot be watched.
    """

    arrived = Signal(str)
    left = Signal(str)

    def __init__(self, folder: Path, parent: QObject | None = None):
        super().__init__(parent)
        libc = ctypes.CDLL(None, use_errno=True)
        descriptor = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if descriptor < 0:
            raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))
        # The file object owns the descriptor from here on and closes it with this object.
        self._events = os.fdopen(descriptor, "rb", buffering=0)
        mask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM
        if libc.inotify_add_watch(descriptor, os.fsencode(folder), mask) < 0:
            error = ctypes.get_errno()
            self._events.close()
            raise OSError(error, os.strerror(error), str(folder))
        self._notifier = QSocketNotifier(descriptor, QSocketNotifier.Type.Read, self)
        self._notifier.activated.connect(self._read)

    def _read(self) -> None:
        data = self._events.read(READ_SIZE) or b""
        offset = 0
        while offset < len(data):
            _watch, mask, _cookie, length = EVENT.unpack_from(data, offset)
            start = offset + EVENT.size
            name = os.fsdecode(data[start:start + length].rstrip(b"\0"))
            offset = start + length
            if mask & (IN_CREATE | IN_MOVED_TO):
                self.arrived.emit(name)
            elif mask & (IN_DELETE | IN_MOVED_FROM):
                self.left.emit(name)
