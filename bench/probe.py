"""Speed of apple_probe on an H.264/AAC MP4.

Prints the median time of one probe against its peer, GStreamer's own tools doing the same
work: gst-discoverer-1.0 on the file plus a one-buffer decode of its video and of its audio
with gst-launch-1.0. The probe is timed twice: inside a running interpreter, as the program
uses it, and in a fresh interpreter that imports the module and starts GStreamer first.
Target: at most 1.0. The input is made once by Debian's ffmpeg into the user's cache folder.

    $QUILLMERE_DEPS/venv/bin/python bench/probe.py      (after a build)
"""
import statistics
import subprocess
import sys
import time
from pathlib import Path

PACKAGES = Path(__file__).resolve().parents[1] / "device" / "native" / "packages"
sys.path.insert(0, str(PACKAGES))
import _reelwright  # noqa: E402  (needs the packages folder on the path)
from generated_media import generated_media  # noqa: E402

RUNS = 9
SECONDS = 10


def make_input() -> Path:
    return generated_media("probe-720p.mp4", SECONDS,
                           ["-preset", "veryfast", "-movflags", "+faststart"])


def median_time(work) -> float:
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def gstreamer_tools(path: Path) -> None:
    subprocess.run(["gst-discoverer-1.0", str(path)], check=True, stdout=subprocess.DEVNULL)
    for converter, caps in (("videoconvert", "video/x-raw,format=NV12"),
                            ("audioconvert", "audio/x-raw,layout=interleaved")):
        subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={path}", "!", "decodebin",
                        "!", converter, "!", caps, "!", "fakesink", "num-buffers=1"], check=True)


def probe_in_fresh_interpreter(path: Path) -> None:
    subprocess.run([sys.executable, "-c",
                    "import sys; sys.path.insert(0, sys.argv[1]); import _reelwright; "
                    "_reelwright.apple_probe(sys.argv[2])", str(PACKAGES), str(path)],
                   check=True)


def main() -> None:
    path = make_input()
    print(_reelwright.apple_probe(str(path)))
    peer = median_time(lambda: gstreamer_tools(path))
    running = median_time(lambda: _reelwright.apple_probe(str(path)))
    fresh = median_time(lambda: probe_in_fresh_interpreter(path))
    print(f"gst-discoverer-1.0 + two one-buffer gst-launch-1.0 decodes: {peer * 1000:.0f} ms")
    print(f"probe in a running interpreter: {running * 1000:.0f} ms, "
          f"ratio {running / peer:.2f} (target at most 1.0)")
    print(f"probe in a fresh interpreter:   {fresh * 1000:.0f} ms, "
          f"ratio {fresh / peer:.2f} (target at most 1.0)")


if __name__ == "__main__":
    main()
