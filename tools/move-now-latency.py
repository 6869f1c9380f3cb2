#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures how soon the engine answers "move now" over UCI: the time from
"stop" during "go infinite" to "bestmove", and from "ponderhit" sent after
the pondering search has passed its time limit to "bestmove" (a clock of
200 ms, which leaves the search about 6 ms after "ponderhit"). Prints the
median, 99th percentile and maximum in milliseconds per thread count.

    tools/move-now-latency.py [--engine build/marbeval] [--threads 1,8,64] [--trials 100]

Run it pinned to the cores it may use (taskset -c 10-12 ...): the point is
the answer when the search threads outnumber the cores.
"""
import argparse
import random
import time

from enginepipe import Engine

POSITIONS = [
    "startpos",
    "startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",
    "fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "fen 2rq1rk1/pb1nbppp/1p2pn2/3p4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 0 12",
    "fen 8/5pk1/6p1/8/3R4/6P1/5PK1/1r6 b - - 0 40",
]


def summary(values):
    values = sorted(values)
    n = len(values)
    median = values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2
    p99 = values[min(n - 1, int(0.99 * n))]
    return "median %6.1f  p99 %6.1f  max %6.1f" % (median, p99, values[-1])


def measure(path, threads, trials, rng):
    engine = Engine(path)

    def arrival(prefix):
        """The time.monotonic() at which a line starting with prefix arrived."""
        engine.read_until(prefix, timeout=120.0)
        return engine.arrived

    engine.uci({"Threads": threads, "OwnBook": "false"})
    stops, hits = [], []
    for trial in range(trials):
        position = rng.choice(POSITIONS)
        engine.send("ucinewgame", "position %s" % position)
        engine.sync()
        engine.send("go infinite")
        time.sleep(rng.uniform(0.05, 0.5))
        sent = time.monotonic()
        engine.send("stop")
        stops.append(1000 * (arrival("bestmove") - sent))
        # The clock starts at "ponderhit"; one of 200 ms gives limits of
        # about 6 and 38 ms, which the ponder search is far past by then.
        engine.send("position %s" % position, "go ponder wtime 200 btime 200")
        time.sleep(rng.uniform(0.3, 0.6))
        sent = time.monotonic()
        engine.send("ponderhit")
        hits.append(1000 * (arrival("bestmove") - sent))
    engine.quit()
    print("threads %2d  stop -> bestmove       %s" % (threads, summary(stops)))
    print("threads %2d  ponderhit -> bestmove  %s" % (threads, summary(hits)), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", default="build/marbeval")
    parser.add_argument("--threads", default="1,8,64")
    parser.add_argument("--trials", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    for threads in [int(t) for t in args.threads.split(",")]:
        measure(args.engine, threads, args.trials, rng)


if __name__ == "__main__":
    main()
