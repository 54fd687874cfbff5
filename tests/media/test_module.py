"""The module as such: its namespace, its attributes, its argument rules and its linkage."""
import subprocess

import pytest

import _reelwright

FUNCTION_DOCS = {
    "remux": "Stream-copy local media into faststart MP4.",
    "apple_probe": "Read native AVFoundation playback capability.",
}


def test_namespace_docs_version_and_licence():
    public = {name for name in vars(_reelwright) if not name.startswith("__")}
    assert public == {*FUNCTION_DOCS, "version", "license"}
    assert _reelwright.__doc__ is None
    for name, doc in FUNCTION_DOCS.items():
        function = getattr(_reelwright, name)
        assert function.__doc__ == doc
        assert function.__text_signature__ is None
    assert _reelwright.version == "9.0.2"
    assert _reelwright.license == "LGPL version 2.1 or later"


def test_importing_again_gives_the_same_module():
    import importlib
    assert importlib.import_module("_reelwright") is _reelwright


def test_library_exports_only_its_init_and_links_no_python_or_ffmpeg_library():
    library = _reelwright.__file__
    exported = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True,
                              text=True, check=True).stdout.split()
    assert exported[1:] == ["T", "PyInit__reelwright"] and len(exported) == 3
    dynamic = subprocess.run(["readelf", "-d", library], capture_output=True, text=True,
                             check=True).stdout
    needed = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
    assert not [name for name in needed if name.startswith(("libpython", "libav"))], needed


@pytest.mark.parametrize("call", [
    lambda inp, out: _reelwright.remux(inp, out, {}, cover=None),
    lambda inp, out: _reelwright.remux(input=inp, output=out, metadata={}, cover=None),
    lambda inp, out: _reelwright.remux(inp, out, {}),
    lambda inp, out: _reelwright.remux(inp, out, {}, None, None),
    lambda inp, out: _reelwright.remux(inp, out, [("title", "x")], None),
    lambda inp, out: _reelwright.remux(inp, out, {}, 5),
    lambda inp, out: _reelwright.remux(inp.encode(), out, {}, None),
], ids=["keyword", "all-keywords", "three", "five", "list-metadata", "int-cover", "bytes-path"])
def test_argument_errors_raise_type_error_before_any_work(call, ts_input, tmp_path):
    output = tmp_path / "out.mp4"
    with pytest.raises(TypeError):
        call(str(ts_input), str(output))
    assert not output.exists()


def test_path_with_nul_is_refused_by_the_parser(ts_input, tmp_path):
    with pytest.raises(ValueError):
        _reelwright.remux(str(ts_input), str(tmp_path / "out\0.mp4"), {}, None)
    assert list(tmp_path.iterdir()) == []
