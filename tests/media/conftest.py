"""The media module's tests: the module from the native packages folder, and small media files
made once per session by Debian's ffmpeg command."""
from pathlib import Path

import pytest

from made_by_ffmpeg import ffmpeg


VIDEO = ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1"]
AUDIO = ["-f", "lavfi", "-i", "sine=frequency=440:duration=1"]
PICTURE = ["-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1"]
H264_AAC = ["-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"]


@pytest.fixture(scope="session")
def media(tmp_path_factory) -> Path:
    return tmp_path_factory.mktemp("media")


@pytest.fixture(scope="session")
def ts_input(media) -> Path:
    """1 s of H.264 and AAC in MPEG-TS, starting at 1.4 s."""
    path = media / "input.ts"
    ffmpeg(*VIDEO, *AUDIO, *H264_AAC, "-output_ts_offset", "1.4", "-f", "mpegts", str(path))
    return path


@pytest.fixture(scope="session")
def vp9_input(media):
    """1 s of VP9 in MP4, made by libvpx with the given pixel format."""
    def make(pixel_format: str) -> Path:
        path = media / f"vp9-{pixel_format}.mp4"
        if not path.exists():
            ffmpeg(*VIDEO, "-c:v", "libvpx-vp9", "-deadline", "realtime", "-pix_fmt",
                   pixel_format, str(path))
        return path
    return make


@pytest.fixture(scope="session")
def av1_input(media) -> Path:
    """2 s of AV1 in MP4, made by libaom, with the index in front of the samples, so that a
    download cut short keeps the index and its first samples. A key picture every 10 spreads
    the file's bytes over its samples."""
    path = media / "av1.mp4"
    ffmpeg(*VIDEO[:-1], "testsrc=size=160x120:rate=25:duration=2", "-c:v", "libaom-av1",
           "-usage", "realtime", "-cpu-used", "8", "-g", "10", "-movflags", "+faststart",
           str(path))
    return path


@pytest.fixture(scope="session")
def png_cover(media) -> Path:
    path = media / "cover.png"
    ffmpeg(*PICTURE, str(path))
    return path


@pytest.fixture(scope="session")
def jpeg_cover(media) -> Path:
    path = media / "cover.jpg"
    ffmpeg(*PICTURE, str(path))
    return path


@pytest.fixture(scope="session")
def mp4_with_cover(media, ts_input, jpeg_cover) -> Path:
    """H.264, AAC and its own JPEG cover picture, with a Title and an artist."""
    path = media / "with-cover.mp4"
    ffmpeg("-i", str(ts_input), "-i", str(jpeg_cover), "-map", "0", "-map", "1", "-c", "copy",
           "-disposition:v:1", "attached_pic", "-metadata", "Title=Original",
           "-metadata", "artist=Someone", str(path))
    return path


@pytest.fixture(scope="session")
def subtitles(media) -> Path:
    path = media / "subtitles.srt"
    path.write_text("1\n00:00:00,000 --> 00:00:00,500\nhello\n\n"
                    "2\n00:00:00,500 --> 00:00:01,000\nworld\n", encoding="utf-8")
    return path


@pytest.fixture(scope="session")
def mp4_with_subtitle(media, subtitles) -> Path:
    """Streams video, subtitle and audio, in that order."""
    path = media / "with-subtitle.mp4"
    ffmpeg(*VIDEO, "-i", str(subtitles), *AUDIO, "-map", "0:v", "-map", "1:s", "-map", "2:a",
           *H264_AAC, "-c:s", "mov_text", str(path))
    return path


@pytest.fixture(scope="session")
def subtitle_only(media, subtitles) -> Path:
    path = media / "subtitle-only.mp4"
    ffmpeg("-i", str(subtitles), "-c:s", "mov_text", str(path))
    return path


@pytest.fixture(scope="session")
def cover_without_packet(media) -> Path:
    """An MP4 with an MJPEG track that holds no picture."""
    path = media / "no-picture.mp4"
    ffmpeg(*PICTURE[:-2], "-frames:v", "0", "-c:v", "mjpeg", str(path))
    return path


@pytest.fixture(scope="session")
def mp4_without_samples(media) -> Path:
    """H.264 and AAC tracks described in the index, with not one sample: the first read of it
    reports the end."""
    path = media / "no-samples.mp4"
    ffmpeg(*VIDEO, *AUDIO, "-frames:v", "0", "-frames:a", "0", *H264_AAC,
           "-movflags", "frag_keyframe+empty_moov", str(path))
    return path


@pytest.fixture(scope="session")
def ts_with_late_stream(media) -> tuple[Path, Path]:
    """H.264 in MPEG-TS where an AAC stream joins after 8 s and 6 MB, beyond what FFmpeg
    reads for the stream information, and the last second is video alone again, so that
    looking for the end does not meet it either. Gives the file and its middle part."""
    parts = [media / f"late-{name}.ts" for name in ("before", "middle", "after")]
    ffmpeg(*VIDEO[:-1], "testsrc=size=160x120:rate=25:duration=8", "-c:v", "libx264",
           "-preset", "ultrafast", "-muxrate", "6M", "-f", "mpegts", str(parts[0]))
    ffmpeg(*VIDEO, *AUDIO, *H264_AAC, "-output_ts_offset", "8", "-f", "mpegts", str(parts[1]))
    ffmpeg(*VIDEO, *H264_AAC, "-muxrate", "6M", "-output_ts_offset", "9", "-f", "mpegts",
           str(parts[2]))
    path = media / "late-stream.ts"
    path.write_bytes(b"".join(part.read_bytes() for part in parts))
    return path, parts[1]


@pytest.fixture(scope="session")
def empty_file(media) -> Path:
    path = media / "empty.ts"
    path.touch()
    return path


@pytest.fixture
def picture(tmp_path):
    """Makes a still picture of the given size in the test's folder; its format follows the
    name's extension."""
    def make(name: str, size: str = "64x64") -> Path:
        path = tmp_path / name
        ffmpeg("-f", "lavfi", "-i", f"testsrc=size={size}", "-frames:v", "1", "-update", "1",
               "-f", "image2", str(path))
        return path
    return make
