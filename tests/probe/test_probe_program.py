"""The application's Python program shows the probe report of the file that its remux wrote."""
import json
import os
import subprocess
from pathlib import Path

PROGRAM = Path(__file__).resolve().parents[2] / "device" / "app" / "python" / "main.py"


def test_program_shows_the_report_of_the_remuxed_file(bundle_with, media, tmp_path):
    source = tmp_path / "input.m4v"
    source.write_bytes(media("h264_aac.mp4").read_bytes())
    bundle = bundle_with(PROGRAM.read_text(encoding="utf-8"))
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                       XDG_CACHE_HOME=str(tmp_path / "cache"))
    result = subprocess.run([str(bundle / "Quillmere"), str(source)], env=environment,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    reports = [line.removeprefix("Probe: ") for line in lines if line.startswith("Probe: ")]
    assert len(reports) == 1 and lines[-1].startswith("Remux: ")
    report = json.loads(reports[0])
    assert report["playable"] is True
    assert report["decoded_samples"] == {"vide": True, "soun": True}
    assert [track["type"] for track in report["tracks"]] == ["vide", "soun"]
