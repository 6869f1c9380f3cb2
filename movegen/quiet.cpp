#include "movegen/movegen.h"

namespace {

// One castling wing: the rook's corner, its right, the square next to the king
// that must be reachable along the rank from the rook (so every square between
// is empty), the two squares the king crosses, and where the king lands.
struct CastlingWing {
    Square rookSquare;
    int right;
    Square nextToKing;
    Square crossed[2];
    Square kingTarget;
};

// King side first, then queen side, for White and for Black.
constexpr CastlingWing castlingWings[2][2] = {
    {{7, whiteKingSide, 5, {5, 6}, 6}, {0, whiteQueenSide, 3, {3, 2}, 2}},
    {{63, blackKingSide, 61, {61, 62}, 62}, {56, blackQueenSide, 59, {59, 58}, 58}},
};

constexpr Square kingStart[2] = {4, 60};

// Writes the castling move that involves the unpinned rook on r, if any. The
// side is not in check. A right alone does not prove the king is at home (a
// set-up position takes the rights from the letters), so the king's square is
// tested here as well.
inline void castleWithRook(Color side, Square k, Square r, Bitboard occ, Move* list, int* count) {
    if (k != kingStart[side]) return;
    for (const CastlingWing& wing : castlingWings[side]) {
        if (r != wing.rookSquare || !(positionFlags & wing.right)) continue;
        if (!(rankAttacks(r, occ) & ~occ & squareBit[wing.nextToKing])) return;
        if (isSquareAttacked(wing.crossed[0], side)) return;
        if (isSquareAttacked(wing.crossed[1], side)) return;
        emitMoves(k | king << kindShift | side << colorShift, squareBit[wing.kingTarget], list,
                  count, 0);
        return;
    }
}

} // namespace

// The quiet group for a side not in check: king steps, unpinned pawns (single
// and double steps, or under-promotions), pinned pawns along their pin line,
// knights, rooks each followed by its castling move, bishops, queens, and
// pinned sliders along their pin line.
int genQuietMoves(Color side, Square k, Bitboard pinned, Move* list, int* count) {
    const Bitboard own = colorBoards[side];
    const Bitboard enemy = colorBoards[side ^ 1];
    const Bitboard occ = own | enemy;
    const Bitboard empty = ~occ;
    const Bitboard free = own & ~pinned;
    const int w = side << colorShift;
    const Bitboard seventh = seventhRank[side];
    const Bitboard second = secondRank[side];
    const int pawnBase = pawn << kindShift | w;
    const int forward = side == White ? 8 : -8;

    emitKingMoves(k | king << kindShift | w, empty & kingStepTable[k], list, count, side, 0);

    Bitboard pieces = free & pieceBoards[pawn];
    while (pieces) {
        Square p = popLowest(pieces);
        Bitboard push = pawnStepTable[side][p] & empty;
        if (push && (squareBit[p] & second)) push |= pawnStepTable[side][p + forward] & empty;
        if (squareBit[p] & seventh) {
            emitPromotions(p, side, push, list, count, 0, 0);
            emitPromotions(p, side, pawnAttackTable[side][p] & enemy, list, count, 1, 0);
        } else {
            emitMoves(p | pawnBase, push, list, count, 0);
        }
    }

    const int epSquare = positionFlags & 63;
    const Bitboard epTarget =
        (epSquare >> 3) == (side == White ? 5 : 2) ? squareBit[epSquare] : Bitboard{0};
    pieces = pinned & pieceBoards[pawn];
    while (pieces) {
        Square p = popLowest(pieces);
        int line = lineKind(p, k);
        if (line == fileKind) {
            Bitboard push = pawnStepTable[side][p] & empty;
            if (push && (squareBit[p] & second)) push |= pawnStepTable[side][p + forward] & empty;
            if (squareBit[p] & seventh)
                emitPromotions(p, side, push, list, count, 0, 0);
            else
                emitMoves(p | pawnBase, push, list, count, 0);
        } else if (line != rankKind && (squareBit[p] & seventh)) {
            Bitboard capture = line == diagKind ? pawnDiagCaptureTable[side][p]
                                                : pawnAntiDiagCaptureTable[side][p];
            emitPromotions(p, side, (enemy | epTarget) & capture, list, count, 1, 0);
        }
    }

    pieces = free & pieceBoards[knight];
    while (pieces) {
        Square n = popLowest(pieces);
        emitMoves(n | knight << kindShift | w, knightJumpTable[n] & empty, list, count, 0);
    }
    const bool mayCastle = (positionFlags & castlingRights) != 0;
    pieces = free & pieceBoards[rook];
    while (pieces) {
        Square r = popLowest(pieces);
        emitMoves(r | rook << kindShift | w, rookAttacks(r, occ) & empty, list, count, 0);
        if (mayCastle) castleWithRook(side, k, r, occ, list, count);
    }
    pieces = free & pieceBoards[bishop];
    while (pieces) {
        Square b = popLowest(pieces);
        emitMoves(b | bishop << kindShift | w, bishopAttacks(b, occ) & empty, list, count, 0);
    }
    pieces = free & pieceBoards[queen];
    while (pieces) {
        Square q = popLowest(pieces);
        emitMoves(q | queen << kindShift | w, queenAttacks(q, occ) & empty, list, count, 0);
    }

    pieces = pinned & (pieceBoards[bishop] | pieceBoards[rook] | pieceBoards[queen]);
    while (pieces) {
        Square s = popLowest(pieces);
        PieceKind kind = pieceKindAt(s);
        emitMoves(s | kind << kindShift | w, pinLineMoves(s, k, kind, occ) & empty, list, count, 0);
    }
    return 0;
}
