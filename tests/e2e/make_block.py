#!/usr/bin/env python3
"""Writes a payload block from entries given on the command line, for blocks the packer
would refuse to make (two entries where a file and a folder share a name, a damaged frame).

    make_block.py OUTPUT [--damage-frame] NAME=FILE...

Each NAME (backslashes as separators) gets the bytes of FILE. The frame comes from the zstd
command reading standard input, an encoder independent of ours."""
import struct
import subprocess
import sys


def main():
    output, arguments = sys.argv[1], sys.argv[2:]
    damage = "--damage-frame" in arguments
    stream = b""
    for entry in (a for a in arguments if a != "--damage-frame"):
        name, path = entry.split("=", 1)
        with open(path, "rb") as f:
            content = f.read()
        stream += name.encode("utf-16-le") + b"\0\0" + struct.pack("<Q", len(content)) + content
    stream += b"\0\0"
    frame = subprocess.run(["zstd", "-q", "--long=27", "--no-check", "-c"], input=stream,
                           stdout=subprocess.PIPE, check=True).stdout
    if damage:
        frame = frame[:6] + bytes([frame[6] ^ 0xFF]) + frame[7:]
    block = b"QVZ" + frame + b"\0\0"
    block += struct.pack("<Q", len(block))
    with open(output, "wb") as f:
        f.write(block)


if __name__ == "__main__":
    main()
