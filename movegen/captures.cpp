#include "movegen/movegen.h"

// The captures group for a side not in check: king captures, unpinned pawns
// (capture-promotions to a queen, then the plain queen promotion, or captures
// with en passant), pinned pawns along their pin line, knights, bishops, rooks,
// queens, and pinned sliders along their pin line.
int genCaptures(Color side, Square k, Bitboard pinned, Move* list, int* count) {
    const Color other = side ^ 1;
    const Bitboard own = colorBoards[side];
    const Bitboard enemy = colorBoards[other];
    const Bitboard occ = own | enemy;
    const Bitboard empty = ~occ;
    const Bitboard free = own & ~pinned;
    const int w = side << colorShift;
    const Bitboard seventh = seventhRank[side];
    const int pawnBase = pawn << kindShift | w;
    const int queenPromotion = queen << promotionShift;
    const int epSquare = positionFlags & 63;

    emitKingMoves(k | king << kindShift | w, enemy & kingStepTable[k], list, count, side, 1);

    Bitboard pieces = free & pieceBoards[pawn];
    while (pieces) {
        Square p = popLowest(pieces);
        Bitboard attacks = pawnAttackTable[side][p];
        Bitboard targets = enemy & attacks;
        if (squareBit[p] & seventh) {
            emitMoves(p | pawnBase | queenPromotion, targets, list, count, 1);
            emitMoves(p | pawnBase | queenPromotion, pawnStepTable[side][p] & empty, list, count,
                      0);
            continue;
        }
        if (epSquare != 0 && (attacks & squareBit[epSquare])) {
            // Both pawns leave the rank: the king may stand on it between the
            // capturing pawn and an enemy rook or queen.
            Bitboard victim = squareBit[epSquare ^ 8];
            colorBoards[other] ^= victim;
            Bitboard reduced = occ ^ victim;
            Bitboard around = rankAttacks(p, reduced) & reduced;
            bool exposed = (around & squareBit[k]) &&
                           (around & colorBoards[other] & (pieceBoards[rook] | pieceBoards[queen]));
            colorBoards[other] ^= victim;
            if (!exposed) targets |= squareBit[epSquare];
        }
        emitMoves(p | pawnBase, targets, list, count, 1);
    }

    // The en-passant square is on rank 6 for White, rank 3 for Black; this also
    // drops the value 0 that stands for none.
    const Bitboard epTarget =
        (epSquare >> 3) == (side == White ? 5 : 2) ? squareBit[epSquare] : Bitboard{0};
    pieces = pinned & pieceBoards[pawn];
    while (pieces) {
        Square p = popLowest(pieces);
        int line = lineKind(p, k);
        int base = p | pawnBase | ((squareBit[p] & seventh) ? queenPromotion : 0);
        if (line == fileKind) {
            if (squareBit[p] & seventh)
                emitMoves(base, pawnStepTable[side][p] & empty, list, count, 0);
        } else if (line == diagKind) {
            emitMoves(base, (enemy | epTarget) & pawnDiagCaptureTable[side][p], list, count, 1);
        } else if (line == antiDiagKind) {
            emitMoves(base, (enemy | epTarget) & pawnAntiDiagCaptureTable[side][p], list, count, 1);
        }
    }

    pieces = free & pieceBoards[knight];
    while (pieces) {
        Square n = popLowest(pieces);
        emitMoves(n | knight << kindShift | w, knightJumpTable[n] & enemy, list, count, 1);
    }
    pieces = free & pieceBoards[bishop];
    while (pieces) {
        Square b = popLowest(pieces);
        emitMoves(b | bishop << kindShift | w, bishopAttacks(b, occ) & enemy, list, count, 1);
    }
    pieces = free & pieceBoards[rook];
    while (pieces) {
        Square r = popLowest(pieces);
        emitMoves(r | rook << kindShift | w, rookAttacks(r, occ) & enemy, list, count, 1);
    }
    pieces = free & pieceBoards[queen];
    while (pieces) {
        Square q = popLowest(pieces);
        emitMoves(q | queen << kindShift | w, queenAttacks(q, occ) & enemy, list, count, 1);
    }

    pieces = pinned & (pieceBoards[bishop] | pieceBoards[rook] | pieceBoards[queen]);
    while (pieces) {
        Square s = popLowest(pieces);
        PieceKind kind = pieceKindAt(s);
        Bitboard targets = pinLineMoves(s, k, kind, occ);
        emitMoves(s | kind << kindShift | w, targets & enemy, list, count, 1);
    }
    return 0;
}
