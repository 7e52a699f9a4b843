#!/usr/bin/env python3
"""Writes the example's common files, as a painter's and a sound maker's tools would: title.png
(640 x 360, an evening sky over a dark hill) and hello.wav (a short two-note chime, 16-bit mono
PCM at 22050 Hz). Python's standard library only."""
import math
import struct
import sys
import wave
import zlib


def png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows)))
        f.write(chunk(b"IEND", b""))


def sky(x, y):
    hill = 260 + 30 * math.sin(x / 90.0)
    if y > hill:
        return (30, 60, 40, 255)
    t = min(1.0, y / 290.0)
    return (int(40 + 200 * t), int(40 + 100 * t), int(120 - 40 * t), 255)


def chime(path):
    rate = 22050
    frames = bytearray()
    for hz in (660.0, 990.0):
        for i in range(rate * 3 // 10):
            t = i / rate
            value = math.sin(2 * math.pi * hz * t) * min(1.0, i / 200.0) * math.exp(-t * 8) * 0.4
            frames += struct.pack("<h", int(value * 32767))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    png(folder + "/title.png", 640, 360, sky)
    chime(folder + "/hello.wav")
