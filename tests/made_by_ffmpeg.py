"""Media made at test time by Debian's ffmpeg command."""
import subprocess


def ffmpeg(*args: str) -> None:
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args], check=True)
