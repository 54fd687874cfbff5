"""Benchmark inputs: 720p test video with a tone, made once by Debian's ffmpeg command and kept
in the user's cache folder, so later runs skip the making."""
import os
import subprocess
from pathlib import Path

CACHE = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache")) / "quillmere-bench"


def generated_media(name: str, seconds: float, encoding: list[str]) -> Path:
    """CACHE/NAME: SECONDS of H.264 video and AAC audio; ENCODING holds ffmpeg's options for
    the video encoder and the container."""
    path = CACHE / name
    if not path.exists():
        CACHE.mkdir(parents=True, exist_ok=True)
        partial = path.with_name(f"partial-{name}")
        print(f"making {name} ({seconds} s of video)", flush=True)
        subprocess.run(
            ["ffmpeg", "-v", "error", "-nostdin", "-y",
             "-f", "lavfi", "-i", f"testsrc2=size=1280x720:rate=30:duration={seconds}",
             "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
             "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", *encoding, str(partial)],
            check=True)
        partial.rename(path)
    return path
