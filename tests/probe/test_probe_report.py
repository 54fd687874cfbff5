"""apple_probe's report on files that GStreamer reads, cannot read, or cannot find."""
import bz2
import io
import json
import sys
import tarfile
import zipfile
from fractions import Fraction
from pathlib import Path

import pytest

from probe_checks import EMPTY_REPORT, ffprobe, run_python

TRACK_KEYS = {"type", "width", "height", "frame_rate"}
TYPES = {"video": "vide", "audio": "soun", "subtitle": "sbtl"}


def probe(reelwright, path) -> dict:
    report = json.loads(reelwright.apple_probe(str(path)))
    assert set(report) == set(EMPTY_REPORT)
    assert all(set(track) == TRACK_KEYS for track in report["tracks"])
    return report


@pytest.mark.parametrize("name, decoded", [
    ("h264_aac.mp4", {"vide": True, "soun": True}),
    ("two_video.mp4", {"vide": True}),
    ("audio_only.m4a", {"soun": True}),
    ("video_only.mp4", {"vide": True}),
    ("subtitles.mp4", {"vide": True, "soun": True}),
    ("h264_aac.ts", {"vide": True, "soun": True}),
    ("h264_aac.mov", {"vide": True, "soun": True}),
    ("h264_aac.mkv", {"vide": True, "soun": True}),
    ("h264_aac.flv", {"vide": True, "soun": True}),
    ("mpeg4_mp3.avi", {"vide": True, "soun": True}),
    ("mpeg2_mp2.mpg", {"vide": True, "soun": True}),
    ("mpeg2_in_mpeg1_system.mpg", {"vide": True, "soun": True}),
    ("theora_vorbis.ogg", {"vide": True, "soun": True}),
])
def test_playable_file_reports_what_ffprobe_sees(reelwright, media, name, decoded):
    path = media(name)
    report = probe(reelwright, path)
    facts = ffprobe(path)

    assert report["playable"] is True and report["readable"] is True
    assert report["decoded_samples"] == decoded
    assert report["duration_seconds"] == pytest.approx(float(facts["format"]["duration"]),
                                                       abs=0.05)
    streams = facts["streams"]
    assert [track["type"] for track in report["tracks"]] == [
        TYPES[stream["codec_type"]] for stream in streams]
    for track, stream in zip(report["tracks"], streams):
        if stream["codec_type"] == "video":
            assert (track["width"], track["height"]) == (stream["width"], stream["height"])
            assert track["frame_rate"] == pytest.approx(
                float(Fraction(stream["r_frame_rate"])), rel=1e-6)
        else:
            assert (track["width"], track["height"], track["frame_rate"]) == (0, 0, 0)


def test_report_is_compact_json(reelwright, media):
    text = reelwright.apple_probe(str(media("h264_aac.mp4")))
    assert not any(blank in text for blank in ("\n", ": ", ", "))


def test_only_the_first_video_track_is_tested_even_when_it_fails(reelwright, media):
    report = probe(reelwright, media("vc2_then_h264.mov"))
    assert [(track["type"], track["width"]) for track in report["tracks"]] == [
        ("vide", 160), ("vide", 96)]
    assert report["readable"] is True and report["playable"] is False
    assert set(report["decoded_samples"]) == {"vide", "vide_error"}
    assert report["decoded_samples"]["vide"] is False
    assert isinstance(report["decoded_samples"]["vide_error"], str)
    assert report["decoded_samples"]["vide_error"]


def test_a_file_whose_only_track_cannot_decode_lists_it_with_the_file_s_duration(reelwright,
                                                                                   media):
    path = media("vc2.mov")
    report = probe(reelwright, path)
    facts = ffprobe(path)
    stream = facts["streams"][0]
    assert report["tracks"] == [{"type": "vide", "width": stream["width"],
                                 "height": stream["height"], "frame_rate": 25}]
    assert report["duration_seconds"] == pytest.approx(float(facts["format"]["duration"]),
                                                       abs=0.05)
    assert report["readable"] is True and report["playable"] is False
    assert report["decoded_samples"]["vide"] is False
    assert set(report["decoded_samples"]) <= {"vide", "vide_error"}


@pytest.mark.parametrize("make_path", [
    pytest.param(lambda folder: folder / "missing.mp4", id="no file"),
    pytest.param(lambda folder: folder, id="a folder"),
    pytest.param(lambda folder: "", id="empty path"),
    pytest.param(lambda folder: folder / "ünïcödé" / "missing.mp4", id="non-ASCII path"),
])
def test_path_without_media_gives_an_empty_report(reelwright, tmp_path, make_path):
    assert probe(reelwright, make_path(tmp_path)) == EMPTY_REPORT


NOTES = "these are notes, not a film\n" * 20


def zip_archive(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("notes.txt", NOTES)


def gzip_tarball(path):
    with tarfile.open(path, "w:gz") as tarball:
        member = tarfile.TarInfo("notes.txt")
        member.size = len(NOTES)
        tarball.addfile(member, io.BytesIO(NOTES.encode()))


# File name: what writes the file. GStreamer recognises each of these types, and has no demuxer
# or parser for any of them.
NO_MEDIA = {
    "notes.mp4": lambda path: path.write_text(NOTES),
    "notes-utf16.txt": lambda path: path.write_text(NOTES, encoding="utf-16"),
    "page.html": lambda path: path.write_text(
        "<!DOCTYPE html><html><head><title>Not found</title></head><body>"
        + "<p>not a film</p>" * 20 + "</body></html>"),
    "notes.zip": zip_archive,
    "notes.tar.gz": gzip_tarball,
    "notes.bz2": lambda path: path.write_bytes(bz2.compress(NOTES.encode())),
    "notes.pdf": lambda path: path.write_bytes(
        b"%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"),
    "program.elf": lambda path: path.write_bytes(Path(sys.executable).read_bytes()),
}


@pytest.mark.parametrize("name", NO_MEDIA)
def test_file_that_is_no_media_gives_an_empty_report(reelwright, tmp_path, name):
    path = tmp_path / name
    NO_MEDIA[name](path)
    assert probe(reelwright, path) == EMPTY_REPORT


@pytest.mark.parametrize("args, kwargs, error", [
    ((), {}, TypeError),
    ((42,), {}, TypeError),
    (("a.mp4", "b.mp4"), {}, TypeError),
    ((b"a.mp4",), {}, TypeError),
    (("a\0.mp4",), {}, ValueError),
    (("\udc80.mp4",), {}, UnicodeEncodeError),
    ((), {"path": "a.mp4"}, TypeError),
])
def test_bad_arguments_raise_the_parser_error(reelwright, args, kwargs, error):
    with pytest.raises(error):
        reelwright.apple_probe(*args, **kwargs)


def test_gstreamer_starts_with_the_first_probe_not_at_import(tmp_path, media):
    # GStreamer writes its plug-in registry when it is initialised.
    registry = tmp_path / "registry.bin"
    script = """
import os, sys
import _reelwright
registry = sys.argv[1]
print(os.path.exists(registry))
try:
    _reelwright.apple_probe(1)
except TypeError:
    pass
print(os.path.exists(registry))
_reelwright.apple_probe(sys.argv[2])
print(os.path.exists(registry))
"""
    result = run_python(script, str(registry), str(media("audio_only.m4a")),
                        env={"GST_REGISTRY": str(registry)})
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["False", "False", "True"]
