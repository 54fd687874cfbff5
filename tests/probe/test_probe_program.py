"""The application's Python program shows the probe report of the file that its remux wrote."""
import json

from bundle_runs import PROGRAM, run_host


def test_program_shows_the_report_of_the_remuxed_file(bundle_with, media, tmp_path):
    source = tmp_path / "input.m4v"
    source.write_bytes(media("h264_aac.mp4").read_bytes())
    bundle = bundle_with(PROGRAM.read_text(encoding="utf-8"))
    result = run_host(bundle, str(source), env={"XDG_CACHE_HOME": str(tmp_path / "cache")})
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    reports = [line.removeprefix("Probe: ") for line in lines if line.startswith("Probe: ")]
    assert len(reports) == 1 and lines[-1].startswith("Remux: ")
    report = json.loads(reports[0])
    assert report["playable"] is True
    assert report["decoded_samples"] == {"vide": True, "soun": True}
    assert [track["type"] for track in report["tracks"]] == ["vide", "soun"]
