"""What remux writes: streams, dispositions, metadata, the cover, timestamps and the count."""
import subprocess

import pytest

import _reelwright
from media_checks import (attached_pictures, codecs, counted_packets, first_times, probe,
                          top_level_boxes)


def remux(input_path, output_path, metadata=None, cover=None) -> int:
    return _reelwright.remux(str(input_path), str(output_path), metadata or {},
                             None if cover is None else str(cover))


def assert_index_first(path):
    boxes = top_level_boxes(path)
    assert boxes[0] == "ftyp"
    assert boxes.index("moov") < boxes.index("mdat"), boxes


@pytest.mark.parametrize("cover_name, cover_codec", [("png_cover", "png"), ("jpeg_cover", "mjpeg")])
@pytest.mark.parametrize("output_name", ["out.mp4", "out.mov", "out"])
def test_transport_stream_with_cover(request, ts_input, tmp_path, cover_name, cover_codec,
                                     output_name):
    output = tmp_path / output_name
    count = remux(ts_input, output, {"title": "Remuxed"}, request.getfixturevalue(cover_name))

    assert_index_first(output)
    info = probe(output)
    assert codecs(info) == ["h264", "aac", cover_codec]
    assert attached_pictures(info) == [0, 0, 1]
    assert info["format"]["tags"]["major_brand"] == "isom"
    assert info["format"]["tags"]["title"] == "Remuxed"
    assert count == counted_packets(info) == counted_packets(probe(ts_input))
    # The input's start becomes zero, and the streams keep their offsets from it.
    source = probe(ts_input)
    start = float(source["format"]["start_time"])
    assert start > 1.3
    assert first_times(info)[:2] == pytest.approx(
        [time - start for time in first_times(source)], abs=1e-3)
    assert min(first_times(info)[:2]) == 0


def test_input_cover_is_carried_without_a_cover_and_replaced_with_one(mp4_with_cover, png_cover,
                                                                      tmp_path):
    source = probe(mp4_with_cover)
    assert codecs(source) == ["h264", "aac", "mjpeg"]

    kept = tmp_path / "kept.mp4"
    count = remux(mp4_with_cover, kept)
    info = probe(kept)
    assert codecs(info) == ["h264", "aac", "mjpeg"]
    assert attached_pictures(info) == [0, 0, 1]
    assert count == sum(int(stream["nb_read_packets"]) for stream in source["streams"])

    replaced = tmp_path / "replaced.mp4"
    count = remux(mp4_with_cover, replaced, cover=png_cover)
    info = probe(replaced)
    assert codecs(info) == ["h264", "aac", "png"]
    assert attached_pictures(info) == [0, 0, 1]
    assert count == counted_packets(source)


def test_subtitle_stream_is_left_out_and_its_packets_uncounted(mp4_with_subtitle, png_cover,
                                                               tmp_path):
    source = probe(mp4_with_subtitle)
    assert codecs(source) == ["h264", "mov_text", "aac"]
    output = tmp_path / "out.mp4"
    count = remux(mp4_with_subtitle, output, cover=png_cover)
    info = probe(output)
    assert codecs(info) == ["h264", "aac", "png"]
    assert count == int(source["streams"][0]["nb_read_packets"]) + int(
        source["streams"][2]["nb_read_packets"])


def test_subtitle_only_input_with_a_cover_gives_the_cover_alone(subtitle_only, png_cover, tmp_path):
    output = tmp_path / "out.mp4"
    assert remux(subtitle_only, output, cover=png_cover) == 0
    assert_index_first(output)
    info = probe(output)
    assert codecs(info) == ["png"]
    assert attached_pictures(info) == [1]


def test_input_that_ends_at_its_first_read_gives_a_complete_file_and_0(mp4_without_samples,
                                                                     tmp_path):
    output = tmp_path / "out.mp4"
    assert remux(mp4_without_samples, output) == 0
    assert_index_first(output)


def test_stream_that_appears_after_the_stream_information_is_left_out(ts_with_late_stream,
                                                                     tmp_path):
    source, middle = ts_with_late_stream
    assert codecs(probe(middle)) == ["h264", "aac"]
    info = probe(source)
    assert codecs(info) == ["h264"]
    output = tmp_path / "out.mp4"
    assert remux(source, output) == counted_packets(info)
    assert codecs(probe(output)) == ["h264"]


@pytest.mark.parametrize("metadata, expected", [
    ({}, {"title": "Original", "artist": "Someone"}),
    ({"TITLE": "Caller"}, {"title": "Caller", "artist": "Someone"}),
    ({"title": "first", "Title": "second"}, {"title": "second", "artist": "Someone"}),
    # An empty value replaces the input's; the muxer writes no empty tag.
    ({"title": "", "comment": "ünïcode ✓"}, {"title": None, "artist": "Someone",
                                              "comment": "ünïcode ✓"}),
], ids=["empty", "case-insensitive", "later-wins", "empty-value-and-unicode"])
def test_caller_metadata_is_laid_over_the_input(mp4_with_cover, tmp_path, metadata, expected):
    output = tmp_path / "out.mp4"
    remux(mp4_with_cover, output, metadata)
    tags = {key.lower(): value for key, value in probe(output)["format"]["tags"].items()}
    for key, value in expected.items():
        assert tags.get(key) == value, (key, tags)


def test_a_name_with_a_number_pattern_is_read_as_that_one_file(ts_input, picture, tmp_path):
    for number in (1, 2, 3):
        picture(f"p{number}.png")
    literal = picture("p%d.png", size="32x48")

    count = remux(literal, tmp_path / "picture.mp4")
    assert count == 1
    assert [(stream["codec_name"], stream["width"]) for stream in
            probe(tmp_path / "picture.mp4")["streams"]] == [("png", 32)]

    remux(ts_input, tmp_path / "covered.mp4", cover=literal)
    cover = probe(tmp_path / "covered.mp4")["streams"][-1]
    assert (cover["codec_name"], cover["width"], cover["disposition"]["attached_pic"]) == (
        "png", 32, 1)


def decoded_frames(path) -> list[str]:
    """ffmpeg's checksum of every decoded picture of PATH; fails on any decoding error."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", str(path),
                             "-f", "framemd5", "-"], capture_output=True, text=True)
    assert result.returncode == 0 and result.stderr == "", result.stderr
    return [line for line in result.stdout.splitlines() if not line.startswith("#")]


def test_vp9_from_mp4_gives_a_file_that_ffmpeg_reads_and_decodes(vp9_input, tmp_path):
    source = vp9_input("yuv420p")
    output = tmp_path / "out.mp4"
    count = remux(source, output)
    assert codecs(probe(output)) == ["vp9"]
    assert count == counted_packets(probe(source))
    assert decoded_frames(output) == decoded_frames(source)


@pytest.mark.parametrize("fraction", [0.5, 0.7, 0.9, 0.97])
def test_av1_input_cut_short_gives_its_whole_samples_in_a_file_that_ffmpeg_decodes(
        av1_input, tmp_path, fraction):
    data = av1_input.read_bytes()
    cut = tmp_path / "cut.mp4"
    cut.write_bytes(data[:int(len(data) * fraction)])
    packets = probe(av1_input)["packets"]
    whole = sum(int(packet["pos"]) + int(packet["size"]) <= cut.stat().st_size
                for packet in packets)
    assert 0 < whole < len(packets)

    output = tmp_path / "out.mp4"
    count = remux(cut, output)
    assert_index_first(output)
    assert count == counted_packets(probe(output)) == whole
    assert decoded_frames(output) == decoded_frames(av1_input)[:count]
