"""Shared fixtures; the media module is imported from where the build put it."""
import sys
import time
from pathlib import Path

import pytest

from bundle_runs import NATIVE_PACKAGES, copy_bundle
from made_by_ffmpeg import ffmpeg

sys.path.insert(0, str(NATIVE_PACKAGES))

import _reelwright  # noqa: E402


@pytest.fixture
def bundle_with(tmp_path):
    """Makes a bundle copy whose main.py is the given script."""
    def make(script: str, name: str = "bundle") -> Path:
        return copy_bundle(tmp_path / name, script)
    return make


@pytest.fixture(scope="session")
def long_ts_input(tmp_path_factory) -> tuple[Path, float]:
    """H.264 and AAC in MPEG-TS whose remux takes a second or more, and how long one took here.
    Small packets, 250 frames and 94 AAC frames a second, make the work long while the file stays
    small: a 10 s clip, repeated by a stream copy."""
    folder = tmp_path_factory.mktemp("long-input")
    clip = folder / "long-clip.ts"
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=250:duration=10",
           "-f", "lavfi", "-i", "sine=frequency=440:duration=10:sample_rate=96000",
           "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-f", "mpegts", str(clip))
    path = folder / "long.ts"
    ffmpeg("-stream_loop", "99", "-i", str(clip), "-c", "copy", "-f", "mpegts", str(path))
    started = time.monotonic()
    _reelwright.remux(str(path), str(folder / "long.mp4"), {}, None)
    return path, time.monotonic() - started
