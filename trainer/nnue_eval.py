#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks a network file and prints its evaluation of positions, computed with
the engine's integer arithmetic and with the float weights the integers stand
for, to compare with the engine's own answers.

    python3 trainer/nnue_eval.py net.nnue "FEN" ["FEN" ...]
    python3 trainer/nnue_eval.py net.nnue --records games.rec --count 10

Needs numpy only. Prints one line per position: the integer evaluation in
centipawns from the side to move's view, the float one, and the FEN or the
record's number. Exits 1 when the file is not a valid network.
"""

import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netfile  # noqa: E402


def main(argv=None):
    p = argparse.ArgumentParser(description="Evaluate positions with a network file.")
    p.add_argument("net", help="network file (.nnue)")
    p.add_argument("fens", nargs="*", help="positions in FEN")
    p.add_argument("--records", help="evaluate the first records of this records file instead")
    p.add_argument("--count", type=int, default=10, help="how many records (default 10)")
    args = p.parse_args(argv)
    try:
        net = netfile.readNet(args.net)
    except (OSError, netfile.NetFileError) as e:
        print(f"{args.net}: {e}", file=sys.stderr)
        return 1
    print(f"{args.net}: valid network, version {net.version}, H = {net.hidden}, "
          f"{net.buckets} output bucket(s), QB {net.qb}")
    weights = netfile.dequantize(net)
    if args.records:
        records = netfile.readRecords(args.records, args.count)
        labels = [f"record {n} (score {int(r['score'])}, result {int(r['result'])})"
                  for n, r in enumerate(records)]
    else:
        records = netfile.encodeRecords([(fen, 0, 0) for fen in args.fens])
        labels = args.fens
    if len(records) == 0:
        return 0
    try:
        exact = netfile.evaluateRecords(net, records)
    except netfile.Overflow as e:
        print(f"integer evaluation overflows: {e}", file=sys.stderr)
        return 1
    real = netfile.floatEvaluateRecords(*weights, records)
    for value, approx, label in zip(exact, real, labels):
        print(f"{int(value):6d} cp  (float {approx:9.2f})  {label}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
