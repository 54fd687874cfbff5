"""How remux fails: the caller gets FFmpeg's message and code, and the output path is left as
the failing step found it."""
import os
from pathlib import Path

import pytest

import _reelwright
from media_checks import probe, top_level_boxes

KEEP = b"an existing file that must survive"


def remux(input_path, output_path, metadata=None, cover=None):
    return _reelwright.remux(str(input_path), str(output_path), metadata or {},
                             None if cover is None else str(cover))


def resolve(request, folder, name):
    """A fixture's file for a fixture name; any other name is a path, "" stays itself."""
    if not name:
        return name
    return request.getfixturevalue(name) if name.isidentifier() else folder / name


@pytest.mark.parametrize("input_name, cover_name, message", [
    ("ts_input", "", "No such file or directory (-2)"),
    ("ts_input", "cover_without_packet", "End of file (-541478725)"),
    ("ts_input", "ts_input", "Invalid argument (-22)"),
    ("ts_input", "empty_file", "Invalid data found when processing input (-1094995529)"),
    ("missing.ts", None, "No such file or directory (-2)"),
    ("empty_file", None, "Invalid data found when processing input (-1094995529)"),
], ids=["empty-cover-path", "cover-without-packet", "cover-not-a-picture", "empty-cover",
        "missing-input", "empty-input"])
def test_failure_before_the_output_is_opened_leaves_it_alone(request, tmp_path, input_name,
                                                             cover_name, message):
    output = tmp_path / "out.mp4"
    output.write_bytes(KEEP)
    with pytest.raises(RuntimeError) as raised:
        remux(resolve(request, tmp_path, input_name), output,
              cover=resolve(request, tmp_path, cover_name))
    assert str(raised.value) == f"FFmpeg remux failed: {message}"
    assert output.read_bytes() == KEEP


def test_input_without_carried_stream_fails_in_the_header_and_leaves_an_empty_file(
        subtitle_only, tmp_path):
    output = tmp_path / "out.mp4"
    output.write_bytes(KEEP)
    with pytest.raises(RuntimeError, match=r"^FFmpeg remux failed: Invalid argument \(-22\)$"):
        remux(subtitle_only, output)
    assert output.read_bytes() == b""


def test_missing_output_folder_fails_and_creates_nothing(ts_input, tmp_path):
    with pytest.raises(RuntimeError,
                       match=r"^FFmpeg remux failed: No such file or directory \(-2\)$"):
        remux(ts_input, tmp_path / "missing" / "out.mp4")
    assert list(tmp_path.iterdir()) == []


def test_vp9_whose_pixel_format_the_build_cannot_tell_is_refused_before_the_output_is_opened(
        vp9_input, tmp_path):
    # Only a VP9 decoder tells the chroma subsampling of profile 1, which the mp4 muxer must
    # write; the build has none.
    output = tmp_path / "out.mp4"
    output.write_bytes(KEEP)
    with pytest.raises(RuntimeError, match=r"^FFmpeg remux failed: Invalid argument \(-22\)$"):
        remux(vp9_input("yuv444p"), output)
    assert output.read_bytes() == KEEP


def test_av1_sample_with_a_damaged_obu_header_fails_in_its_write_and_leaves_no_index(
        av1_input, tmp_path):
    data = bytearray(av1_input.read_bytes())
    packets = probe(av1_input)["packets"]
    # The forbidden bit of the first OBU header of a sample in the middle.
    data[int(packets[len(packets) // 2]["pos"])] |= 0x80
    damaged = tmp_path / "damaged.mp4"
    damaged.write_bytes(data)
    output = tmp_path / "out.mp4"
    with pytest.raises(RuntimeError, match=r"^FFmpeg remux failed: Invalid data found when "
                                           r"processing input \(-1094995529\)$"):
        remux(damaged, output)
    assert "moov" not in top_level_boxes(output)


@pytest.mark.parametrize("metadata, error", [
    ({"title": 1}, TypeError),
    ({1: "one"}, TypeError),
    ({"title": "\ud800"}, UnicodeEncodeError),
    ({"\udcff": "x"}, UnicodeEncodeError),
])
def test_metadata_that_is_not_text_raises_the_conversion_error_before_any_file_is_opened(
        tmp_path, metadata, error):
    # The input does not exist: reaching the media work would raise RuntimeError instead.
    output = tmp_path / "out.mp4"
    output.write_bytes(KEEP)
    with pytest.raises(error):
        remux(tmp_path / "missing.ts", output, metadata)
    assert output.read_bytes() == KEEP


@pytest.mark.parametrize("metadata", [{"title": "Part 1\0 of 2"}, {"tit\0le": "Part 1"}],
                         ids=["in-value", "in-key"])
def test_metadata_holding_nul_is_refused_like_a_path_holding_nul(ts_input, tmp_path, metadata):
    output = tmp_path / "out.mp4"
    with pytest.raises(ValueError) as path_error:
        remux(f"{ts_input}\0", output)
    with pytest.raises(ValueError) as metadata_error:
        remux(ts_input, output, metadata)
    assert str(metadata_error.value) == str(path_error.value)
    assert not output.exists()


@pytest.mark.parametrize("role", ["input", "cover"])
def test_a_name_with_a_number_pattern_is_not_read_as_a_numbered_series(ts_input, picture,
                                                                      tmp_path, role):
    series = [picture(f"f{number}.jpg") for number in (1, 2, 3)]
    originals = [path.read_bytes() for path in series]
    paths = {"input": ts_input, "cover": None, role: tmp_path / "f%d.jpg"}
    with pytest.raises(RuntimeError, match=r"^FFmpeg remux failed: No such file or directory \(-2\)$"):
        remux(paths["input"], series[1], cover=paths["cover"])
    assert [path.read_bytes() for path in series] == originals


def hard_link(path):
    link = path.with_name(f"hard-{path.name}")
    os.link(path, link)
    return link


def symbolic_link(path):
    link = path.with_name(f"symbolic-{path.name}")
    link.symlink_to(path)
    return link


SAME_FILE = {
    "same-path": lambda path: path,
    "hard-link": hard_link,
    "symbolic-link": symbolic_link,
}


@pytest.mark.parametrize("form", SAME_FILE)
@pytest.mark.parametrize("target", ["input", "cover"])
def test_output_naming_the_input_or_cover_is_refused_before_it_is_written(
        ts_input, png_cover, tmp_path, form, target):
    originals = {"input": ts_input, "cover": png_cover}
    files = {role: tmp_path / path.name for role, path in originals.items()}
    for role, path in files.items():
        path.write_bytes(originals[role].read_bytes())
    with pytest.raises(RuntimeError, match=r"^FFmpeg remux failed: Invalid argument \(-22\)$"):
        remux(files["input"], SAME_FILE[form](files[target]), cover=files["cover"])
    for role, path in files.items():
        assert path.read_bytes() == originals[role].read_bytes()


# Names that FFmpeg would take for URLs of its protocols, less the extension of their role.
URL_LIKE_NAMES = ["10:30", "file:x", "pipe:0", "concat:a.ts|b", "fd:0"]
EXTENSIONS = {"input": ".ts", "cover": ".png", "output": ".mp4"}


@pytest.mark.parametrize("name", URL_LIKE_NAMES)
@pytest.mark.parametrize("role", ["input", "cover", "output"])
def test_every_path_is_the_file_of_its_literal_name(ts_input, png_cover, tmp_path, monkeypatch,
                                                    name, role):
    monkeypatch.chdir(tmp_path)
    name += EXTENSIONS[role]
    paths = {"input": ts_input, "cover": png_cover, "output": tmp_path / "out.mp4"}
    if role != "output":
        (tmp_path / name).write_bytes(paths[role].read_bytes())
    paths[role] = name
    assert remux(paths["input"], paths["output"], cover=paths["cover"]) > 0
    assert (tmp_path / paths["output"]).stat().st_size > 0
    assert {path.name for path in tmp_path.iterdir()} == {name, Path(paths["output"]).name}
