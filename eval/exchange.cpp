// SPDX-License-Identifier: GPL-3.0-or-later
#include "eval/eval.h"

namespace {

// One entry per capture on the square. A game never has more than 30 non-king
// pieces, but a set-up position may crowd every line to the square: 27 line
// squares and 8 knight squares bound the captures at 35.
constexpr int swapListSize = 36;

// The recapturing kinds, least valuable first.
constexpr PieceKind recaptureOrder[5] = {pawn, knight, bishop, rook, queen};

} // namespace

// The exchange is played out on two local copies of the colour words; the
// board itself is never written. Kings take no part.
int staticExchange(Move move) {
    const Square from = moveFrom(move);
    const Square to = moveTo(move);
    const PieceKind mover = movePiece(move);
    Color s = moveColor(move);
    const Bitboard pawns = board.pieceBoards[pawn];
    const Bitboard straightMovers = board.pieceBoards[rook] | board.pieceBoards[queen];
    const Bitboard diagonalMovers = board.pieceBoards[bishop] | board.pieceBoards[queen];
    Bitboard side[2] = {board.colorBoards[White], board.colorBoards[Black]};
    int swapList[swapListSize];

    Bitboard attackers = attackingPieces(to, White) | attackingPieces(to, Black) |
                         (side[White] & pawns & pawnAttackTable[Black][to]) |
                         (side[Black] & pawns & pawnAttackTable[White][to]);
    swapList[0] = pieceValue[moveCaptured(move)];
    int onSquare = pieceValue[mover];

    side[s] &= ~squareBit[from];
    Bitboard occ = side[White] | side[Black];
    if (mover != knight && mover != king) {
        if ((from & 7) == (to & 7) || (from >> 3) == (to >> 3)) {
            attackers |= occ & straightMovers & rookAttacks(to, occ);
        } else {
            attackers |= occ & diagonalMovers & bishopAttacks(to, occ);
        }
    }
    attackers &= occ;

    int n = 1;
    while (attackers != 0) {
        s ^= 1;
        Bitboard own = attackers & side[s];
        if (own == 0) break;
        PieceKind kind = queen;
        Bitboard candidates = 0;
        for (PieceKind k : recaptureOrder) {
            candidates = own & board.pieceBoards[k];
            if (candidates != 0) {
                kind = k;
                break;
            }
        }
        side[s] ^= lowestBitOnly(candidates);
        occ = side[White] | side[Black];
        if (kind != knight && kind != rook)
            attackers |= occ & diagonalMovers & bishopAttacks(to, occ);
        if (kind == rook || kind == queen) attackers |= occ & straightMovers & rookAttacks(to, occ);
        swapList[n] = onSquare - swapList[n - 1];
        ++n;
        attackers &= occ;
        onSquare = pieceValue[kind];
    }

    while (--n > 0) {
        if (swapList[n] > -swapList[n - 1]) swapList[n - 1] = -swapList[n];
    }
    return swapList[0];
}
