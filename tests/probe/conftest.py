"""Fixtures for apple_probe: the module as built, and small media files made by ffmpeg."""
import subprocess
from pathlib import Path

import pytest


# A picture track, a second one of another size and rate, and a sound track; one second each.
PICTURES = ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1"]
OTHER_PICTURES = ["-f", "lavfi", "-i", "testsrc=size=96x64:rate=30000/1001:duration=1"]
SOUND = ["-f", "lavfi", "-i", "sine=duration=1"]
CUES = ["-i", "cues.srt"]
H264 = ["-c:v", "libx264", "-pix_fmt", "yuv420p"]
AAC = ["-c:a", "aac"]
BOTH = ["-map", "0", "-map", "1"]

# File name: ffmpeg's arguments before the output.
MEDIA = {
    "h264_aac.mp4": PICTURES + SOUND + H264 + AAC + ["-movflags", "+faststart"],
    "two_video.mp4": PICTURES + OTHER_PICTURES + BOTH + H264,
    "audio_only.m4a": SOUND + AAC,
    "video_only.mp4": OTHER_PICTURES + H264,
    "subtitles.mp4": PICTURES + SOUND + CUES + ["-map", "0", "-map", "1", "-map", "2"]
    + H264 + AAC + ["-c:s", "mov_text"],
    # GStreamer's MPEG-TS demuxer estimates the duration from what lies beyond its first
    # 64 KiB, and gives 0 for a smaller file: pictures coded each on their own fill more.
    "h264_aac.ts": ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1"] + SOUND
    + H264 + ["-g", "1"] + AAC + ["-output_ts_offset", "1.4", "-f", "mpegts"],
    "h264_aac.mov": PICTURES + SOUND + H264 + AAC,
    "h264_aac.mkv": PICTURES + SOUND + H264 + AAC,
    "h264_aac.flv": PICTURES + SOUND + H264 + AAC,
    "mpeg4_mp3.avi": PICTURES + SOUND + ["-c:v", "mpeg4", "-c:a", "libmp3lame"],
    "mpeg2_mp2.mpg": PICTURES + SOUND + ["-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"],
    # The demuxer announces MPEG-1 video, and the parser finds MPEG-2 video inside.
    "mpeg2_in_mpeg1_system.mpg": PICTURES + SOUND
    + ["-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"],
    "theora_vorbis.ogg": PICTURES + SOUND + ["-c:v", "libtheora", "-c:a", "libvorbis"],
    # GStreamer has no VC-2 decoder here: a file whose only track cannot decode, and a first
    # picture track that cannot decode before one
    # that can.
    "vc2.mov": PICTURES + ["-c:v", "vc2", "-strict", "-1"],
    "vc2_then_h264.mov": PICTURES + OTHER_PICTURES + BOTH
    + ["-c:v:0", "vc2", "-c:v:1", "libx264", "-pix_fmt", "yuv420p", "-strict", "-1"],
}


@pytest.fixture(scope="session")
def media(tmp_path_factory):
    """The path of one of MEDIA's files, made on first use."""
    folder = tmp_path_factory.mktemp("media")
    (folder / "cues.srt").write_text("1\n00:00:00,000 --> 00:00:00,900\nhello\n")

    def make(name: str) -> Path:
        path = folder / name
        if not path.exists():
            subprocess.run(["ffmpeg", "-v", "error", "-y", *MEDIA[name], name],
                           cwd=folder, check=True, timeout=60)
        return path
    return make


@pytest.fixture(scope="session")
def reelwright():
    import _reelwright
    return _reelwright
