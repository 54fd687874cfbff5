"""Readers of what remux wrote: ffprobe's view of a file and the MP4's top-level boxes."""
import json
import struct
import subprocess
from pathlib import Path


def probe(path: Path) -> dict:
    """ffprobe's format, streams (with packet counts) and packets of PATH."""
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-count_packets", "-show_format", "-show_streams",
         "-show_packets", "-of", "json", str(path)],
        capture_output=True, text=True, check=True)
    return json.loads(result.stdout)


def readable_mp4(path: Path) -> bool:
    """Whether ffprobe reads PATH as an MP4 without a complaint, with its index in front."""
    result = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=format_name",
                             "-of", "csv=p=0", str(path)], capture_output=True, text=True)
    if result.returncode or result.stderr or "mp4" not in result.stdout:
        return False
    boxes = top_level_boxes(path)
    return "moov" in boxes and "mdat" in boxes and boxes.index("moov") < boxes.index("mdat")


def top_level_boxes(path: Path) -> list[str]:
    """The types of the file's top-level boxes, in file order."""
    types = []
    with open(path, "rb") as file:
        while header := file.read(8):
            size, kind = struct.unpack(">I4s", header)
            if size == 1:
                size = struct.unpack(">Q", file.read(8))[0] - 8
            elif size == 0:
                types.append(kind.decode("latin-1"))
                break
            types.append(kind.decode("latin-1"))
            file.seek(size - 8, 1)
    return types


def codecs(info: dict) -> list[str]:
    return [stream["codec_name"] for stream in info["streams"]]


def attached_pictures(info: dict) -> list[int]:
    return [stream["disposition"]["attached_pic"] for stream in info["streams"]]


def counted_packets(info: dict) -> int:
    """Packets of the streams that are not a cover picture."""
    return sum(int(stream["nb_read_packets"]) for stream in info["streams"]
               if not stream["disposition"]["attached_pic"])


def first_times(info: dict) -> list[float]:
    """The first decoding time of every stream that has one, in seconds, in stream order."""
    first: dict[int, float] = {}
    for packet in info["packets"]:
        if "dts_time" in packet:
            first.setdefault(packet["stream_index"], float(packet["dts_time"]))
    return [first[index] for index in sorted(first)]
