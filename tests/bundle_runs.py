"""Where the build put things, and copies of the bundle to run."""
import os
import shutil
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("QUILLMERE_BUILD", ROOT / "build"))
BUNDLE = BUILD / "Quillmere"
# The Python program as the bundle ships it, and the folder into which the build puts the media
# module.
PROGRAM = ROOT / "device" / "app" / "python" / "main.py"
NATIVE_PACKAGES = ROOT / "device" / "native" / "packages"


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
