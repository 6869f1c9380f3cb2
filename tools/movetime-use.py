#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures how much of a UCI "go movetime T" the engine uses: for each of 20
positions, the wall time from "go" to "bestmove", then the median, minimum and
maximum in milliseconds and in per cent of T.

    taskset -c 13-14 tools/movetime-use.py [ENGINE] [T ...]

ENGINE defaults to build/marbeval, T to 1000 and 3000. Each position is a new
game (ucinewgame), so earlier searches do not shorten later ones.
"""
import os
import statistics
import sys
import time

from enginepipe import Engine, default_engine

POSITIONS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "rnbqkb1r/ppp2ppp/4pn2/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 0 4",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R b KQ - 3 8",
    "r2q1rk1/pp1nbppp/2p1pn2/3p1b2/2PP4/1PN1PN2/PB2BPPP/R2Q1RK1 w - - 2 9",
    "r1b2rk1/2q1bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP1QPPP/R4RK1 w - - 0 12",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PNP1/PB2QPBP/R4RK1 w - - 0 12",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "3r1rk1/p4ppp/1pn1pn2/2q5/2P5/P1N1PB2/1P3PPP/R2Q1RK1 w - - 0 16",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "2kr3r/ppp2ppp/2n5/2b1p3/4P1b1/2NP1N2/PPP2PPP/R1B1KB1R w KQ - 4 9",
    "8/5pk1/6p1/3R4/6P1/5P1P/r4K2/8 w - - 0 40",
    "8/8/4kpp1/3p4/p2P2P1/P3K2P/1P6/8 w - - 0 45",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 30",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4r1k1/1p3ppp/p1b5/2P5/1P1N4/P3R1P1/5P1P/6K1 b - - 0 28",
    "5rk1/pp4pp/2p5/2b1P3/4Pq2/1PB1n3/P5PP/R2Q1R1K w - - 0 22",
    "r1bq1rk1/ppp2ppp/2nb1n2/3pp3/8/1P1P1NP1/PBPNPPBP/R2QK2R w KQ - 0 7",
]


def run(engine, movetime):
    used = []
    with Engine(engine, cwd="/tmp") as e:
        e.uci({"OwnBook": "false"})
        for fen in POSITIONS:
            e.send("ucinewgame", "position fen " + fen)
            e.sync()
            start = time.monotonic()
            e.send("go movetime %d" % movetime)
            e.read_until("bestmove")
            used.append((time.monotonic() - start) * 1000)
    return used


def main():
    args = sys.argv[1:]
    engine = default_engine()
    if args and not args[0].isdigit():
        engine = os.path.abspath(args.pop(0))
    times = [int(t) for t in args] or [1000, 3000]
    print("engine", engine)
    for t in times:
        used = run(engine, t)
        med, low, high = statistics.median(used), min(used), max(used)
        print("movetime %d over %d positions: median %.0f ms (%.0f %%), min %.0f ms (%.0f %%), "
              "max %.0f ms (%.0f %%)" % (t, len(used), med, 100 * med / t, low, 100 * low / t,
                                         high, 100 * high / t))


if __name__ == "__main__":
    main()
