"""Speed and memory of remux on a large H.264/AAC MPEG-TS.

Prints, from one run: remux's time against Debian's ffmpeg command doing the same work and
against the I/O floor (the input copied twice through the page cache), the peak memory of a
child process remuxing a 500 MB input against a 50 MB one, and the rate that a second Python
thread keeps during a remux against its rate alone. Targets: at most 0.8, at most 1.1, at
least 90 %. The inputs are made once by Debian's ffmpeg into the user's cache folder.

    $QUILLMERE_DEPS/venv/bin/python bench/remux.py      (after a build)
"""
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

PACKAGES = Path(__file__).resolve().parents[1] / "device" / "native" / "packages"
sys.path.insert(0, str(PACKAGES))
import _reelwright  # noqa: E402  (needs the packages folder on the path)
from generated_media import CACHE, generated_media  # noqa: E402

RUNS = 3
# 60 Mbit/s of 720p H.264 with AAC: 66 s make about 500 MB, 6.6 s about 50 MB.
LARGE_SECONDS, SMALL_SECONDS = 66, 6.6


def make_input(name: str, seconds: float) -> Path:
    return generated_media(name, seconds, [
        "-preset", "ultrafast", "-b:v", "60M", "-minrate", "60M", "-maxrate", "60M",
        "-bufsize", "4M", "-x264-params", "nal-hrd=cbr", "-f", "mpegts"])


def best_time(work, output: Path) -> float:
    """The shortest of RUNS runs of WORK, each on a fresh output with nothing left to write back."""
    times = []
    for _ in range(RUNS):
        output.unlink(missing_ok=True)
        os.sync()
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    output.unlink(missing_ok=True)
    return min(times)


def remux(source: Path, output: Path) -> int:
    return _reelwright.remux(str(source), str(output), {}, None)


def ffmpeg_command(source: Path, output: Path) -> None:
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", str(source),
                    "-map", "0:v", "-map", "0:a", "-c", "copy", "-movflags", "+faststart",
                    str(output)], check=True)


def copy_twice(source: Path, output: Path) -> None:
    shutil.copyfile(source, output)
    shutil.copyfile(source, output)


def peak_memory(source: Path, output: Path) -> int:
    """Maximum resident set of a child process that imports the module and remuxes SOURCE, KiB."""
    child = subprocess.Popen([sys.executable, "-c",
                              "import sys; sys.path.insert(0, sys.argv[1]); import _reelwright; "
                              "_reelwright.remux(sys.argv[2], sys.argv[3], {}, None)",
                              str(PACKAGES), str(source), str(output)], stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    output.unlink(missing_ok=True)
    if status != 0:
        raise RuntimeError(f"the remux child failed with status {status}")
    return usage.ru_maxrss


def counting_rate(work) -> float:
    """Iterations per second of a Python counting loop on a second thread while WORK runs."""
    stop = threading.Event()
    count = 0

    def counter():
        nonlocal count
        while not stop.is_set():
            count += 1

    thread = threading.Thread(target=counter)
    start = time.perf_counter()
    thread.start()
    work()
    stop.set()
    thread.join()
    return count / (time.perf_counter() - start)


def main() -> None:
    large = make_input("large.ts", LARGE_SECONDS)
    small = make_input("small.ts", SMALL_SECONDS)
    output = CACHE / "out.mp4"
    megabytes = large.stat().st_size / 1e6
    remux(large, output)  # warms the page cache with the input

    remux_time = best_time(lambda: remux(large, output), output)
    ffmpeg_time = best_time(lambda: ffmpeg_command(large, output), output)
    floor_time = best_time(lambda: copy_twice(large, output), output)
    small_memory = peak_memory(small, output)
    large_memory = peak_memory(large, output)
    rates_alone = [counting_rate(lambda: time.sleep(remux_time)) for _ in range(RUNS)]
    rates_during = [counting_rate(lambda: remux(large, output)) for _ in range(RUNS)]
    output.unlink(missing_ok=True)

    print(f"input: {megabytes:.0f} MB H.264/AAC MPEG-TS, best of {RUNS} runs")
    print(f"remux {remux_time:.3f} s, ffmpeg command {ffmpeg_time:.3f} s, "
          f"copying twice {floor_time:.3f} s")
    print(f"remux / ffmpeg command:      {remux_time / ffmpeg_time:.2f}  (target <= 0.80)")
    print(f"remux / I/O floor:           {remux_time / floor_time:.2f}")
    print(f"peak memory 500 MB / 50 MB:  {large_memory / small_memory:.2f}  "
          f"({large_memory / 1024:.1f} MiB / {small_memory / 1024:.1f} MiB, target <= 1.10)")
    print(f"second thread during remux:  "
          f"{statistics.median(rates_during) / statistics.median(rates_alone):.0%}  "
          f"(target >= 90 %)")


if __name__ == "__main__":
    main()
