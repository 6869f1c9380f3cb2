#include "movegen/movegen.h"

namespace {

// The attack lookup along the line of the given lineKind flag.
inline Bitboard lineAttacks(int line, Square s, Bitboard occ) {
    switch (line) {
    case rankKind:
        return rankAttacks(s, occ);
    case fileKind:
        return fileAttacks(s, occ);
    case diagKind:
        return diagAttacks(s, occ);
    default:
        return antiDiagAttacks(s, occ);
    }
}

} // namespace

// Every legal move of a side in check: king captures and king steps to safe
// squares (tested with the king lifted off the board), then against a single
// checker its captures, en passant against a checking pawn, and interpositions
// square by square. Returns the number of checkers when two or more, else 1.
int genEvasions(Bitboard checkers, Bitboard free, Color side, Square k, Move* list, int* count) {
    const Color other = side ^ 1;
    const int w = side << colorShift;
    const int kingBase = k | king << kindShift | w;
    const int pawnBase = pawn << kindShift | w;
    const Bitboard seventh = seventhRank[side];
    int n = bitCount(checkers);

    colorBoards[side] ^= squareBit[k];
    emitKingMoves(kingBase, kingStepTable[k] & colorBoards[other], list, count, side, 1);
    emitKingMoves(kingBase, kingStepTable[k] & ~(colorBoards[White] | colorBoards[Black]), list,
                  count, side, 0);
    colorBoards[side] ^= squareBit[k];
    if (n > 1) return n;

    const Bitboard own = colorBoards[side];
    const Bitboard ownPawns = own & pieceBoards[pawn] & free;
    const Square c = lowestBit(checkers);

    Bitboard capturers =
        free & (attackingPieces(c, other) | (ownPawns & pawnAttackTable[other][c]));
    while (capturers) {
        Square q = popLowest(capturers);
        PieceKind kind = pieceKindAt(q);
        if (kind == pawn && (squareBit[q] & seventh))
            emitPromotions(q, side, checkers, list, count, 1, 1);
        else
            emitMoves(q | kind << kindShift | w, checkers, list, count, 1);
    }

    const int epSquare = positionFlags & 63;
    if (epSquare != 0 && (checkers & pieceBoards[pawn])) {
        Bitboard takers = ownPawns & pawnAttackTable[other][epSquare];
        while (takers) {
            Square q = popLowest(takers);
            emitMoves(q | pawnBase, squareBit[epSquare], list, count, 1);
        }
    }

    if (checkers & (kingStepTable[k] | knightJumpTable[k])) return 1;

    const Bitboard occ = colorBoards[White] | colorBoards[Black];
    const Bitboard empty = ~occ;
    const int line = lineKind(k, c);
    Bitboard between = empty & lineAttacks(line, k, occ) & lineAttacks(line, c, occ);
    const int back = side == White ? -8 : 8;
    const Bitboard doubleStepRank = side == White ? 0x00000000ff000000ull : 0x000000ff00000000ull;
    while (between) {
        Square b = popLowest(between);
        Bitboard blockers = attackingPieces(b, other) & free;
        while (blockers) {
            Square q = popLowest(blockers);
            emitMoves(q | pieceKindAt(q) << kindShift | w, squareBit[b], list, count, 0);
        }
        Square q = b + back;
        if (q < 0 || q > 63) continue;
        if (ownPawns & squareBit[q]) {
            if (squareBit[q] & seventh)
                emitPromotions(q, side, squareBit[b], list, count, 0, 1);
            else
                emitMoves(q | pawnBase, squareBit[b], list, count, 0);
        } else if ((squareBit[b] & doubleStepRank) && (empty & squareBit[q]) &&
                   (ownPawns & squareBit[q + back])) {
            emitMoves((q + back) | pawnBase, squareBit[b], list, count, 0);
        }
    }
    return 1;
}
