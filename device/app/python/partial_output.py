"""An output that readers see either as it was or whole: the work writes a file beside it, which
takes the output's name only once it is complete."""
import contextlib
import os
import secrets
import stat
import threading
from collections.abc import Iterator
from pathlib import Path

# What a killed run leaves: a hidden name, with a suffix that no reader takes for an output.
SUFFIX = ".partial"


class OutputError(Exception):
    """The output is not written; the text says why."""


class PartialOutput:
    """One output, written under a temporary name in its folder. `writing` makes that file and
    gives the path to write it through; `commit` moves it over the output; `discard`, from any
    thread, gives it up, also while the work is still writing it.

    The work opens the path that it is given by name, perhaps only after `discard` has run. A
    name in the folder would then be made anew once it was removed; the path of the descriptor
    held here reaches the same file whatever became of its name, so giving up is one removal.
    """

    def __init__(self):
        self._lock = threading.Lock()
        self._target: Path | None = None
        self._partial: Path | None = None
        self._descriptor = -1
        self._done = False  # committed or discarded: nothing more happens to the output

    @contextlib.contextmanager
    def writing(self, output: str) -> Iterator[str]:
        """Makes the file beside OUTPUT and gives the path to write it through; it is discarded
        on every way out but `commit`. Raises OutputError when it cannot be made or the output
        was given up."""
        mode = self._make(output)
        try:
            if mode is not None:  # the output keeps who may read it
                os.fchmod(self._descriptor, mode)
            yield f"/proc/self/fd/{self._descriptor}"
        finally:
            self.discard()
            os.close(self._descriptor)

    def commit(self) -> None:
        """Moves the written file over the output once it is on disk; raises OutputError when
        the output was given up meanwhile."""
        os.fsync(self._descriptor)  # outside the lock: a discard need not wait for the disk
        with self._lock:
            if self._done:
                raise OutputError("Stopped before the output was complete")
            os.replace(self._partial, self._target)
            self._done = True

    def discard(self) -> None:
        with self._lock:
            if not self._done and self._partial:
                self._partial.unlink(missing_ok=True)
            self._done = True

    def _make(self, output: str) -> int | None:
        """Makes the file; gives the permissions of the file that it is to replace, if any."""
        # A link is followed: it stays, and the file that it names is replaced.
        target = Path(os.path.realpath(output))
        try:
            existing = os.stat(target)
        except FileNotFoundError:
            existing = None
        if existing and not stat.S_ISREG(existing.st_mode):
            raise OutputError(f"{output} is not a regular file")
        with self._lock:
            if self._done:
                raise OutputError("Stopped before the output was begun")
            try:
                self._descriptor, self._partial = create_beside(target)
            except OSError as error:
                raise OutputError(f"No file can be made beside {output}: {error.strerror}") \
                    from error
            self._target = target
        return stat.S_IMODE(existing.st_mode) if existing else None


def create_beside(target: Path) -> tuple[int, Path]:
    """A new file of a name of its own in TARGET's folder, open for writing, with the
    permissions that the process gives a new file."""
    while True:
        partial = target.with_name(f".{target.name}.{secrets.token_hex(4)}{SUFFIX}")
        try:
            return os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666), partial
        except FileExistsError:
            continue
