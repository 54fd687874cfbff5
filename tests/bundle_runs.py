"""Where the build put things, and copies of the bundle to run."""
import os
import shutil
import signal
import subprocess
import time
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("QUILLMERE_BUILD", ROOT / "build"))
BUNDLE = BUILD / "Quillmere"
# The Python program as the bundle ships it, and the folder into which the build puts the media
# module.
PROGRAM = ROOT / "device" / "app" / "python" / "main.py"
NATIVE_PACKAGES = ROOT / "device" / "native" / "packages"
# How long an interrupted run may take to end before it counts as hung: far above the moment it
# takes, so that a busy machine does not pass for a hang.
HANG_SECONDS = 10


def copy_bundle(destination: Path, script: str | None = None) -> Path:
    """A copy of the built bundle at DESTINATION, with SCRIPT as its main.py when given.

    Files are hard links, so a copy is cheap and still a folder of its own; only main.py is
    replaced, never written through a link.
    """
    shutil.copytree(BUNDLE, destination, copy_function=os.link, symlinks=True)
    if script is not None:
        target = destination / "main.py"
        target.unlink()
        target.write_text(script, encoding="utf-8")
    return destination


def run_host(bundle: Path, *args: str, env: dict | None = None, timeout: float = 60,
             **options) -> subprocess.CompletedProcess:
    """Runs the bundle's executable and waits for it; standard streams come back as text."""
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    environment.update(env or {})
    return subprocess.run([str(bundle / "Quillmere"), *args], env=environment, timeout=timeout,
                          capture_output=True, text=True, **options)


def default_sigint():
    """A process started in the background inherits SIGINT ignored, and the interpreter then
    leaves it so: the host starts with the disposition that a terminal gives."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def program_environment(folder: Path) -> dict:
    """For one run of the shipped program: a cache folder of its own in FOLDER, and a session
    bus address where no bus listens, so that the bridge reads "denied" at once."""
    return {"XDG_CACHE_HOME": str(folder / "cache"),
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={folder / 'no-bus'}"}


@dataclass
class Ending:
    """How a run ended: its status as subprocess gives it (minus the signal that ended it), or
    None when it had not ended within HANG_SECONDS."""
    status: int | None
    stderr: str

    @property
    def name(self) -> str:
        if self.status is None:
            return "hung"
        return signal.Signals(-self.status).name if self.status < 0 else f"status {self.status}"


def assert_each_ends_as(endings: list[Ending], *names: str) -> None:
    """Fails unless every ending is one of NAMES, telling how many runs ended each way and what
    the first run unlike them wrote to standard error."""
    unlike = [ending for ending in endings if ending.name not in names]
    counts = dict(Counter(ending.name for ending in endings))
    assert not unlike, f"{counts}; the first {unlike[0].name} run wrote:\n{unlike[0].stderr[-3000:]}"


def start_host(bundle: Path, *args: str, env: dict, after_line: str = "") -> subprocess.Popen:
    """The bundle's executable, started as a terminal starts it, once it has printed AFTER_LINE
    when given; its standard streams come back as text."""
    process = subprocess.Popen([str(bundle / "Quillmere"), *args],
                               env=dict(os.environ, QT_QPA_PLATFORM="offscreen", **env),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               preexec_fn=default_sigint)
    if after_line:
        while (line := process.stdout.readline()) != after_line + "\n":
            assert line, (f"ended before {after_line!r}", process.communicate())
    return process


def interrupt_host(bundle: Path, delay: float, *args: str, env: dict, after_line: str = "",
                   ) -> Ending:
    """Runs the bundle's executable as start_host does and sends it SIGINT DELAY seconds after
    its start, or after it printed AFTER_LINE when given."""
    with start_host(bundle, *args, env=env, after_line=after_line) as process:
        time.sleep(delay)
        process.send_signal(signal.SIGINT)
        try:
            _, stderr = process.communicate(timeout=HANG_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            return Ending(None, process.communicate()[1])
    return Ending(process.returncode, stderr)


def run_many(run, count: int) -> list:
    """RUN called with 0 .. COUNT-1, a few runs at a time, so that a race shows in some."""
    with ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        return list(pool.map(run, range(count)))
