"""Start-up benchmark: the host's start to the first line of main.py, against the same CPython
started in isolated mode importing PySide6.QtCore and PySide6.QtQuick from the same packages.

Both sides are whole processes that print one line and end; each is timed to that line, over
many runs, with a warm page cache. Prints the medians and their ratio (target: at most 1.2),
and, for comparison, the host whose main.py makes the same two imports.

    build/deps/venv/bin/python bench/startup.py [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("QUILLMERE_BUILD", ROOT / "build"))
BUNDLE = BUILD / "Quillmere"
PYTHON = Path(os.environ.get("QUILLMERE_DEPS", BUILD / "deps")) / "python" / "bin" / "python3"


def time_to_first_line(command: list[str]) -> float:
    started = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    process.stdout.readline()
    elapsed = time.perf_counter() - started
    process.wait()
    return elapsed


def median_time(command: list[str], runs: int) -> float:
    time_to_first_line(command)
    return statistics.median(time_to_first_line(command) for _ in range(runs))


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    with tempfile.TemporaryDirectory() as scratch:
        bundle = Path(scratch) / "Quillmere"
        shutil.copytree(BUNDLE, bundle, copy_function=os.link, symlinks=True)
        script = bundle / "main.py"
        script.unlink()
        script.write_text("print('ready', flush=True)\n")
        host = median_time([str(bundle / "Quillmere")], runs)
        script.write_text("import PySide6.QtCore, PySide6.QtQuick\nprint('ready', flush=True)\n")
        host_importing = median_time([str(bundle / "Quillmere")], runs)
        peer_script = (f"import sys; sys.path.insert(0, {str(bundle / 'packages')!r}); "
                       "import PySide6.QtCore, PySide6.QtQuick; print('ready', flush=True)")
        peer = median_time([str(PYTHON), "-I", "-c", peer_script], runs)
    print(f"host start to main.py's first line: {host * 1000:7.1f} ms (median of {runs})")
    print(f"python3 -I importing QtCore, QtQuick: {peer * 1000:7.1f} ms (median of {runs})")
    print(f"ratio host / python3 -I: {host / peer:.2f} (target <= 1.2)")
    print(f"host whose main.py imports the same: {host_importing * 1000:7.1f} ms, "
          f"ratio {host_importing / peer:.2f}")


if __name__ == "__main__":
    main()
