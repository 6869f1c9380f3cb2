#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a placeholder network in the engine's ".nnue" format: small weights
drawn from a fixed generator, so every run writes the same bytes. It loads and
gives small, finite scores; it knows nothing of chess.

    tools/make-placeholder-nnue.py [--hidden 128] [--seed 1] nnue/marbeval.nnue
"""
import argparse
import struct
import zlib

INPUTS, QA, QB, SCALE = 768, 255, 64, 400


def generator(seed):
    """xorshift64*: the same stream of 64-bit numbers for the same seed."""
    x = (seed * 0x9E3779B97F4A7C15 + 1) & 0xFFFFFFFFFFFFFFFF
    while True:
        x ^= x >> 12
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 27
        yield (x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF


def network_bytes(hidden, seed):
    draw = generator(seed)

    def uniform(low, high):
        return low + next(draw) % (high - low + 1)

    w1 = [uniform(-12, 12) for _ in range(INPUTS * hidden)]
    b1 = [uniform(60, 140) for _ in range(hidden)]
    w2 = [uniform(-3, 3) for _ in range(2 * hidden)]
    b2 = 0
    payload = (struct.pack("<%dh" % len(w1), *w1) + struct.pack("<%dh" % hidden, *b1) +
               struct.pack("<%dh" % (2 * hidden), *w2) + struct.pack("<i", b2))
    header = b"MBVN" + struct.pack("<8I", 1, INPUTS, hidden, 1, QA, QB, SCALE, len(payload))
    header += struct.pack("<I", zlib.crc32(payload) & 0xFFFFFFFF)
    return header + payload


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--hidden", type=int, default=128)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    with open(args.output, "wb") as f:
        f.write(network_bytes(args.hidden, args.seed))


if __name__ == "__main__":
    main()
