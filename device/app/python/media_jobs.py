"""Media work for the window: a remux runs on a worker thread, so the window stays responsive,
and its outcome comes back to the Qt thread as the line to show."""
import os
import threading
from pathlib import Path

from PySide6.QtCore import QObject, QStandardPaths, Signal

import _reelwright
from partial_output import PartialOutput

SAMPLE = "sample.ts"


class JobError(Exception):
    """The job cannot be prepared; the text says why."""


def remux_request(arguments: list[str], bundle: Path) -> tuple[str, str, str | None]:
    """Input, output and cover from the command line's INPUT [OUTPUT [COVER]]. Without INPUT,
    the bundle's sample is remuxed into the user's cache folder."""
    if not arguments:
        return str(bundle / SAMPLE), str(cache_folder() / "sample.mp4"), None
    source = Path(arguments[0])
    if len(arguments) > 1:
        output = arguments[1]
    elif source.name:
        output = str(output_beside(source))
    else:
        raise JobError(f"{arguments[0]!r} names no file to name the output after: name an OUTPUT")
    cover = arguments[2] if len(arguments) > 2 else None
    # The output is written beside its name and renamed over it, which would put it in place of
    # a file that the remux reads.
    for role, read in (("input", source), ("cover", cover)):
        if read is not None and names_same_file(output, read):
            raise JobError(f"{output} is the {role}: name another OUTPUT")
    return str(source), output, cover


def names_same_file(path: str, other: str | Path) -> bool:
    try:
        return os.path.samefile(path, other)
    except OSError:  # one of them does not exist, or cannot be looked at
        return False


def cache_folder() -> Path:
    """The application's folder in the user's cache folder, made if need be."""
    location = QStandardPaths.writableLocation(QStandardPaths.StandardLocation.CacheLocation)
    if not location:
        raise JobError("There is no cache folder for the output: name an OUTPUT")
    folder = Path(location)
    try:
        folder.mkdir(parents=True, exist_ok=True)
    except OSError as error:
        raise JobError(f"The cache folder {folder} cannot be made: {error.strerror}") from error
    return folder


def output_beside(source: Path) -> Path:
    """The input's name with .mp4, next to it; an MP4 input is never its own output."""
    output = source.with_suffix(".mp4")
    return output if output != source else source.with_name(f"{source.stem}-remuxed.mp4")


def failure_line(error: Exception) -> str:
    if isinstance(error, UnicodeEncodeError):  # a path that is not UTF-8, which remux refuses
        return f"{error.object} is not a UTF-8 name: {error.reason}"
    return str(error)


class RemuxJob(QObject):
    """One remux on a thread of its own, and the probe of the file that it wrote. `written`
    carries the output's path, `probed` the probe report and `finished`, which comes last, the
    line to show, all on the thread that made the job; a job that cannot be prepared ends with
    `finished` alone. They carry Python's strings as they are: a path that is not UTF-8 holds
    surrogates, which a conversion to Qt's strings would not survive.

    The output's name shows the file that was there before until the remux has succeeded, and
    the whole new file after; `abandon` keeps it so when the application quits first."""

    finished = Signal(object)
    written = Signal(object)
    probed = Signal(object)

    def __init__(self, parent: QObject | None = None):
        super().__init__(parent)
        self._output = PartialOutput()

    def abandon(self) -> None:
        """Gives up the output of a remux that has not ended; the remux may go on meanwhile."""
        self._output.discard()

    def start(self, arguments: list[str], bundle: Path) -> None:
        threading.Thread(target=self._run, args=(arguments, bundle), name="remux",
                         daemon=True).start()

    def _run(self, arguments: list[str], bundle: Path) -> None:
        try:
            source, output, cover = remux_request(arguments, bundle)
            with self._output.writing(output) as partial:
                count = _reelwright.remux(source, partial, {}, cover)
                self._output.commit()
        except Exception as error:  # the job always ends with a line, whatever went wrong
            self.finished.emit(failure_line(error))
        else:
            self.written.emit(output)
            self.probed.emit(_reelwright.apple_probe(output))
            self.finished.emit(f"{count} packets written to {output}")
