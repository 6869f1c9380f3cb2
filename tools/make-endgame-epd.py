#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes an EPD of balanced endgame positions with 5 to 7 pieces: random
placements of fixed material sets (no side in check, no pawn on the first or
last rank, kings apart), kept when Stockfish's score at a fixed depth lies
within a margin of equality, so that neither side is simply winning at the
start and the game can run into the tables.

    tools/make-endgame-epd.py OUT.epd [COUNT [DEPTH [MARGIN]]]

COUNT defaults to 60, DEPTH to 12, MARGIN (centipawns) to 80. STOCKFISH in
the environment names the program (default /usr/games/stockfish). The same
seed gives the same file."""
import os
import random
import sys

from enginepipe import Engine

MATERIAL = [
    "KRPvKR", "KRPvKRP", "KRPPvKRP", "KBPvKBP", "KNPvKBP", "KBPvKNP", "KNPvKNP",
    "KQPvKQ", "KRBvKR", "KRNvKR", "KRvKBP", "KRvKNP", "KPPvKPP", "KBPPvKBP",
    "KRPvKBP", "KQvKRP", "KPPPvKPP", "KBNvKR", "KRPPvKRPP", "KQPvKQP",
]

KNIGHT = [(1, 2), (2, 1), (-1, 2), (-2, 1), (1, -2), (2, -1), (-1, -2), (-2, -1)]
KING = [(a, b) for a in (-1, 0, 1) for b in (-1, 0, 1) if a or b]
ROOK = [(1, 0), (-1, 0), (0, 1), (0, -1)]
BISHOP = [(1, 1), (1, -1), (-1, 1), (-1, -1)]


def attacked(board, square, by_white):
    """Whether a piece of the given colour attacks square (file, rank)."""
    f, r = square
    for (pf, pr), piece in board.items():
        if piece.isupper() != by_white:
            continue
        kind = piece.upper()
        df, dr = f - pf, r - pr
        if kind == "P":
            if dr == (1 if by_white else -1) and abs(df) == 1:
                return True
        elif kind == "N":
            if (df, dr) in KNIGHT:
                return True
        elif kind == "K":
            if (df, dr) in KING:
                return True
        else:
            steps = {"R": ROOK, "B": BISHOP, "Q": ROOK + BISHOP}[kind]
            for sf, sr in steps:
                x, y = pf + sf, pr + sr
                while 0 <= x < 8 and 0 <= y < 8:
                    if (x, y) == (f, r):
                        return True
                    if (x, y) in board:
                        break
                    x, y = x + sf, y + sr
    return False


def random_position(rng, material):
    white, black = material.split("v")
    while True:
        board = {}
        ok = True
        for side, pieces in ((True, white), (False, black)):
            for letter in pieces:
                piece = letter if side else letter.lower()
                while True:
                    sq = (rng.randrange(8), rng.randrange(8))
                    if sq in board or (letter == "P" and sq[1] in (0, 7)):
                        continue
                    board[sq] = piece
                    break
        kings = [sq for sq, p in board.items() if p in "Kk"]
        if abs(kings[0][0] - kings[1][0]) <= 1 and abs(kings[0][1] - kings[1][1]) <= 1:
            ok = False
        white_king = next(sq for sq, p in board.items() if p == "K")
        black_king = next(sq for sq, p in board.items() if p == "k")
        if attacked(board, white_king, False) or attacked(board, black_king, True):
            ok = False
        if ok:
            return board, rng.choice("wb")


def fen(board, side):
    rows = []
    for r in range(7, -1, -1):
        row, empty = "", 0
        for f in range(8):
            p = board.get((f, r))
            if p is None:
                empty += 1
                continue
            if empty:
                row += str(empty)
                empty = 0
            row += p
        rows.append(row + (str(empty) if empty else ""))
    return "/".join(rows) + " " + side + " - -"


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    depth = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    margin = int(sys.argv[4]) if len(sys.argv) > 4 else 80
    program = os.environ.get("STOCKFISH", "/usr/games/stockfish")
    sf = Engine(program)
    rng = random.Random(20)
    kept = []
    tried = 0
    while len(kept) < count:
        material = MATERIAL[tried % len(MATERIAL)]
        tried += 1
        board, side = random_position(rng, material)
        text = fen(board, side)
        sf.send(f"position fen {text} 0 1", f"go depth {depth}")
        score = None
        for line in sf.read_until("bestmove"):
            words = line.split()
            if "score" in words:
                i = words.index("score")
                score = (words[i + 1], int(words[i + 2]))
        if score and score[0] == "cp" and abs(score[1]) <= margin:
            kept.append(f'{text} c0 "{material} sf{depth} {score[1]}";')
    sf.quit()
    with open(out, "w") as f:
        f.write("\n".join(kept) + "\n")
    print(f"{len(kept)} positions of {tried} tried written to {out}")


if __name__ == "__main__":
    main()
