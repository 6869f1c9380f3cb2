#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Cross-checks the engine's perft against stockfish's "go perft" on random
positions reached by random games from the start position and a few richer
ones. Each position is counted at a depth from 3 to 5 by both programs, root
move by root move ("divide"); the first disagreeing root moves are printed.

With --chess960 the games start from random Chess960 start positions (their
castling fields in Shredder-FEN and X-FEN in turn), both programs count with
UCI_Chess960 on, the engine through UCI's "go perft", and the depth is
--depth (5 unless told).

    tools/perft-crosscheck.py [--engine build/marbeval] [--positions 200] [--seed 1]
    tools/perft-crosscheck.py --chess960 [--depth 5] [--positions 100]
"""
import argparse
import os
import random
import shutil
import sys
import tempfile

from enginepipe import Engine

STARTS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
]


KNIGHT_PAIRS = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]


def chess960_start(n, xfen):
    """Start position number n (0 to 959, 518 the standard one) in the usual
    numbering: bishops, queen, knights, then rook, king, rook on the rest."""
    rank = [None] * 8
    rank[2 * (n % 4) + 1] = "B"
    n //= 4
    rank[2 * (n % 4)] = "B"
    n //= 4
    empty = [f for f in range(8) if rank[f] is None]
    rank[empty[n % 6]] = "Q"
    n //= 6
    empty = [f for f in range(8) if rank[f] is None]
    for i in KNIGHT_PAIRS[n]:
        rank[empty[i]] = "N"
    empty = [f for f in range(8) if rank[f] is None]
    for f, piece in zip(empty, "RKR"):
        rank[f] = piece
    white = "".join(rank)
    rooks = "".join("ABCDEFGH"[f] for f in (empty[2], empty[0]))
    castling = "KQkq" if xfen else rooks + rooks.lower()
    return "%s/pppppppp/8/8/8/8/PPPPPPPP/%s w %s - 0 1" % (white.lower(), white, castling)


class Perft:
    """A UCI program that counts with "go perft" (stockfish, or the engine)."""

    def __init__(self, path, chess960=False):
        self.engine = Engine(path)
        self.engine.uci({"UCI_Chess960": "true"} if chess960 else {})

    def set(self, fen, moves):
        self.engine.send("position fen %s%s" % (fen, " moves " + " ".join(moves) if moves else ""))

    def divide(self, fen, moves, depth):
        self.set(fen, moves)
        self.engine.send("go perft %d" % depth)
        counts = {}
        for line in self.engine.read_until("Nodes searched"):
            if ": " in line and not line.startswith("Nodes"):
                move, n = line.split(": ")
                counts[move] = int(n)
        return counts

    def fen(self, fen, moves):
        """The FEN after the moves, from stockfish's "d"."""
        self.set(fen, moves)
        self.engine.send("d")
        for line in self.engine.read_until("Checkers"):
            if line.startswith("Fen: "):
                return line[5:]
        raise RuntimeError("no Fen line")


def engine_divide(engine, workdir, fen, depth, lines):
    """Our divide, read until it has printed the given number of lines or has
    been quiet for a minute; input is held open meanwhile, since a waiting line
    (the end of input included) would stop the count."""
    e = Engine(engine, ["-sd", str(depth), fen], cwd=workdir)
    e.send("divide")
    read = 0

    def enough(_):
        nonlocal read
        read += 1
        return read >= lines

    out = e.read_until(enough, idle=60, partial=True) if lines > 0 else []
    e.quit(60)
    counts = {}
    for line in out:
        words = line.split()
        if len(words) == 2 and words[1].isdigit():
            counts[words[0]] = int(words[1])
    return counts


def random_moves(sf, start, rng, most):
    """A random game of up to most plies from start, ended early by mate or
    stalemate; the legal moves come from stockfish's perft 1."""
    moves = []
    for _ in range(rng.randrange(0, most)):
        legal = sorted(sf.divide(start, moves, 1))
        if not legal:
            break
        moves.append(rng.choice(legal))
    return moves


def agree(heading, ours, theirs):
    """Whether the two divides agree; prints the root moves where they do not."""
    if ours == theirs:
        return True
    print("MISMATCH " + heading)
    print("  ours %d, stockfish %d" % (sum(ours.values()), sum(theirs.values())))
    for move in sorted(set(ours) | set(theirs)):
        if ours.get(move) != theirs.get(move):
            print("  %s: ours %s, stockfish %s" % (move, ours.get(move), theirs.get(move)))
    return False


def main_chess960(args, engine, rng):
    sf = Perft(args.stockfish, chess960=True)
    ours = Perft(engine, chess960=True)
    agreed = 0
    for i in range(args.positions):
        start = chess960_start(rng.randrange(960), xfen=i % 2 == 1)
        moves = random_moves(sf, start, rng, 60)
        theirs = sf.divide(start, moves, args.depth)
        mine = ours.divide(start, moves, args.depth)
        agreed += agree("depth %d: %s moves %s" % (args.depth, start, " ".join(moves)), mine,
                        theirs)
    print("%d of %d Chess960 positions agreed at depth %d" % (agreed, args.positions, args.depth))
    return 0 if agreed == args.positions else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", default="build/marbeval")
    parser.add_argument("--stockfish", default=shutil.which("stockfish") or "/usr/games/stockfish")
    parser.add_argument("--positions", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--chess960", action="store_true")
    parser.add_argument("--depth", type=int, default=5)
    args = parser.parse_args()
    engine = os.path.abspath(args.engine)
    rng = random.Random(args.seed)
    if args.chess960:
        return main_chess960(args, engine, rng)
    sf = Perft(args.stockfish)
    workdir = tempfile.mkdtemp()  # no book file here
    agreed = 0
    for i in range(args.positions):
        start = STARTS[i % len(STARTS)]
        fen = sf.fen(start, random_moves(sf, start, rng, 100))
        depth = 3 + i % 3
        theirs = sf.divide(fen, [], depth)
        ours = engine_divide(engine, workdir, fen, depth, len(theirs))
        agreed += agree("depth %d: %s" % (depth, fen), ours, theirs)
    shutil.rmtree(workdir)
    print("%d of %d positions agreed" % (agreed, args.positions))
    return 0 if agreed == args.positions else 1


if __name__ == "__main__":
    sys.exit(main())
