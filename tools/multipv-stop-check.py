#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Replays a UCI GUI's analysis: MultiPV 3, "go infinite", "stop" at a random
moment, as ChessX sends them, and shows what the GUI's table of lines holds
at the end: for each multipv number the last line printed with it. Counts the
stops after which the table shows fewer than three lines or two lines with the
same first move.

    tools/multipv-stop-check.py [ENGINE] [STOPS] [SEED]

ENGINE defaults to build/marbeval, STOPS to 20, SEED to 1; stops come 0.1 to
6 s after "go".
"""
import os
import random
import sys
import time

from enginepipe import Engine, default_engine

POSITIONS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R b KQ - 3 8",
    "r1b2rk1/2q1bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP1QPPP/R4RK1 w - - 0 12",
    "8/5pk1/6p1/3R4/6P1/5P1P/r4K2/8 w - - 0 40",
]


def main():
    args = sys.argv[1:]
    engine = os.path.abspath(args[0]) if args else default_engine()
    stops = int(args[1]) if len(args) > 1 else 20
    rng = random.Random(int(args[2]) if len(args) > 2 else 1)
    e = Engine(engine, cwd="/tmp")
    e.uci({"MultiPV": 3})
    bad = 0
    print("engine", engine)
    for n in range(stops):
        fen = rng.choice(POSITIONS)
        delay = rng.uniform(0.1, 6.0)
        e.send("position fen " + fen, "go infinite")
        time.sleep(delay)
        e.send("stop")
        shown = {}
        for line in e.read_until("bestmove"):
            words = line.split()
            if words[:1] != ["info"] or "multipv" not in words or "pv" not in words:
                continue
            k = int(words[words.index("multipv") + 1])
            depth = int(words[words.index("depth") + 1])
            shown[k] = (depth, words[words.index("pv") + 1])
        table = [shown[k] for k in sorted(shown)]
        first = [move for _, move in table]
        ok = len(table) == 3 and len(set(first)) == 3
        bad += not ok
        print("stop %2d after %.1f s: %s%s" % (n + 1, delay, "  ".join(
            "%d. %s (depth %d)" % (i + 1, m, d) for i, (d, m) in enumerate(table)),
            "" if ok else "   <- a line missing or doubled"))
    e.quit()
    print("%d of %d stops left the table without three distinct lines" % (bad, stops))


if __name__ == "__main__":
    main()
