"""Helpers of the probe's tests: ffprobe's view of a file, and a fresh interpreter."""
import json
import os
import subprocess
import sys
from pathlib import Path

from bundle_runs import NATIVE_PACKAGES

# The report on a path where the framework finds nothing.
EMPTY_REPORT = {"playable": False, "readable": False, "duration_seconds": -1, "tracks": [],
                "decoded_samples": {}}


def ffprobe(path: Path) -> dict:
    """ffprobe's streams and format of PATH."""
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", str(path)],
        capture_output=True, text=True, check=True, timeout=60)
    return json.loads(result.stdout)


def run_python(script: str, *args: str, env: dict | None = None, timeout: float = 300):
    """Runs SCRIPT in a fresh interpreter that imports the module as built."""
    environment = dict(os.environ, PYTHONPATH=str(NATIVE_PACKAGES), **(env or {}))
    return subprocess.run([sys.executable, "-c", script, *args], env=environment,
                          capture_output=True, text=True, timeout=timeout)
