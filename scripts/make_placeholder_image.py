#!/usr/bin/env python3
"""Writes the deterministic placeholder firmware image used when no vendor image is given."""
import struct
import sys

IMAGE_SIZE = 465920


def placeholder_bytes(size=IMAGE_SIZE):
    # xorshift32 keeps every chunk distinct, so a misplaced chunk shows up in a byte compare
    state = 0x1A2C1525
    out = bytearray()
    while len(out) < size:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out += struct.pack("<I", state)
    return bytes(out[:size])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_placeholder_image.py OUTPUT")
    with open(sys.argv[1], "wb") as f:
        f.write(placeholder_bytes())


if __name__ == "__main__":
    main()
