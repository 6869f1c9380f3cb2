#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes synthetic training records, for tests and for timing the trainer
without generated games.

    python3 trainer/make_records.py --out synthetic.rec --count 100000 [--seed 1]
    python3 trainer/make_records.py --out few.rec --fens positions.txt

Random positions hold both kings and up to 30 other pieces on random squares
(no pawn on the first or last rank); their score is the material balance from
the side to move's view plus a bonus for advanced pawns and some noise, and
the result follows the score. They are valid records, not legal games. With
--fens, each line "FEN | score | result" (score and result from the side to
move's view) becomes one record.
"""

import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netfile  # noqa: E402

pieceValues = np.array([100, 300, 320, 500, 900, 0])
chunk = 1 << 20


def randomRecords(count, seed=1):
    """`count` random records (a structured array of netfile.recordDtype)."""
    rng = np.random.default_rng(seed)
    squares = np.argsort(rng.random((count, 64)), axis=1)[:, :32]
    extra = rng.integers(0, 31, size=count)
    codes = rng.integers(0, 5, size=(count, 32)) + 8 * rng.integers(0, 2, size=(count, 32))
    codes[:, 0], codes[:, 1] = 5, 13
    rank = squares >> 3
    strayPawn = ((codes & 7) == 0) & ((rank == 0) | (rank == 7))
    codes[strayPawn] += 1
    present = np.arange(32)[None, :] < (extra + 2)[:, None]

    board = np.full((count, 64), -1, dtype=np.int64)
    rows = np.repeat(np.arange(count), 32).reshape(count, 32)
    board[rows[present], squares[present]] = codes[present]

    records = np.zeros(count, dtype=netfile.recordDtype)
    occupied = board >= 0
    bits = np.packbits(occupied.astype(np.uint8), axis=1, bitorder="little")
    records["occupancy"] = bits.copy().view("<u8").reshape(-1)
    pieceRows, pieceSquares = np.nonzero(occupied)
    counts = occupied.sum(axis=1)
    slot = np.arange(pieceRows.size) - (np.cumsum(counts) - counts)[pieceRows]
    nibbles = np.zeros((count, 32), dtype=np.uint8)
    nibbles[pieceRows, slot] = board[pieceRows, pieceSquares]
    records["pieces"] = nibbles[:, 0::2] | (nibbles[:, 1::2] << 4)

    stm = rng.integers(0, 2, size=count)
    kind = np.where(occupied, board & 7, 5)
    white = occupied & (board < 8)
    black = occupied & (board >= 8)
    value = pieceValues[kind]
    rankOf = np.arange(64)[None, :] >> 3
    pawnBonus = np.where(kind == 0, 10 * np.where(white, rankOf - 1, 6 - rankOf), 0)
    whiteScore = ((value + pawnBonus) * white).sum(axis=1) - ((value + pawnBonus) * black).sum(axis=1)
    score = np.where(stm == 0, whiteScore, -whiteScore) + rng.normal(0, 30, size=count)
    records["score"] = np.clip(np.rint(score), -32000, 32000)
    winChance = 1 / (1 + np.exp(-score / 400))
    draw = rng.random(count) < 0.3
    records["result"] = np.where(draw, 0, np.where(rng.random(count) < winChance, 1, -1))
    records["stm"] = stm
    records["halfmove"] = rng.integers(0, 50, size=count)
    records["fullmove"] = rng.integers(1, 120, size=count)
    return records


def fenRecords(lines):
    """Records from lines "FEN | score | result"; blank lines and # comments
    are skipped."""
    entries = []
    for line in lines:
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        fen, score, result = (part.strip() for part in line.split("|"))
        entries.append((fen, int(score), int(result)))
    return netfile.encodeRecords(entries)


def main(argv=None):
    p = argparse.ArgumentParser(description="Write synthetic training records.")
    p.add_argument("--out", required=True, help="records file to write")
    p.add_argument("--count", type=int, default=1000, help="random records (default 1000)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--fens", help='file of lines "FEN | score | result" instead of random positions')
    args = p.parse_args(argv)
    if args.fens:
        with open(args.fens) as f:
            records = fenRecords(f)
        records.tofile(args.out)
        count = len(records)
    else:
        # In pieces of a million, so that tens of millions fit in memory.
        with open(args.out, "wb") as f:
            for n, start in enumerate(range(0, args.count, chunk)):
                randomRecords(min(chunk, args.count - start), [args.seed, n]).tofile(f)
        count = args.count
    print(f"wrote {count} records to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
