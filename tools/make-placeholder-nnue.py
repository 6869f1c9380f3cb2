#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a placeholder network in the engine's ".nnue" format: small weights
drawn from a fixed generator, so every run writes the same bytes. It loads and
gives small, finite scores; it knows nothing of chess. With more than one
output bucket or QB 128 it is written in version 2 of the format.

    tools/make-placeholder-nnue.py [--hidden 128] [--output-buckets 1|8] [--qb 64|128] [--seed 1] nnue/marbeval.nnue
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


def network_bytes(hidden, seed, buckets=1, qb=QB):
    draw = generator(seed)

    def uniform(low, high):
        return low + next(draw) % (high - low + 1)

    w1 = [uniform(-12, 12) for _ in range(INPUTS * hidden)]
    b1 = [uniform(60, 140) for _ in range(hidden)]
    w2 = [uniform(-3, 3) for _ in range(2 * hidden * buckets)]
    b2 = [0] * buckets
    payload = (struct.pack("<%dh" % len(w1), *w1) + struct.pack("<%dh" % hidden, *b1) +
               struct.pack("<%dh" % len(w2), *w2) + struct.pack("<%di" % buckets, *b2))
    version = 1 if (buckets, qb) == (1, QB) else 2
    header = b"MBVN" + struct.pack("<8I", version, INPUTS, hidden, buckets, QA, qb, SCALE, len(payload))
    header += struct.pack("<I", zlib.crc32(payload) & 0xFFFFFFFF)
    return header + payload


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--hidden", type=int, default=128)
    parser.add_argument("--output-buckets", type=int, choices=(1, 8), default=1)
    parser.add_argument("--qb", type=int, choices=(64, 128), default=QB)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    with open(args.output, "wb") as f:
        f.write(network_bytes(args.hidden, args.seed, args.output_buckets, args.qb))


if __name__ == "__main__":
    main()
