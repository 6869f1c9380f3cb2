// SPDX-License-Identifier: GPL-3.0-or-later
#include "eval/eval.h"

void buildEvalTables() {
    for (Square s = 0; s < 64; ++s) {
        int jumps = bitCount(knightJumpTable[s]);
        knightSquareBonus[s] = (jumps - 1) * 6;
        kingSquareWeight[s] = jumps / 2 * 2;
    }
}

void buildTables() {
    buildBitTables();
    fillZobristKeys();
    buildSquareBits();
    buildAttackTables();
    buildEvalTables();
}

// The x-ray views (queens through the enemy king, bishops through enemy rooks,
// queens and king, rooks through enemy queens, king and the own unpinned rooks)
// are taken on local occupancy words, so colorBoards is never written.
int evaluateSide(Color c, int& phaseWeight) {
    const Color e = c ^ 1;
    const Bitboard own = board.colorBoards[c];
    const Bitboard enemy = board.colorBoards[e];
    const Bitboard occ = own | enemy;
    const Bitboard kingZone = kingStepTable[board.kingSquare[e]];
    const Bitboard pinned = pinnedMask(board.kingSquare[c], e);
    const Bitboard ownPawns = own & board.pieceBoards[pawn];
    const Bitboard enemyPawns = enemy & board.pieceBoards[pawn];
    const Bitboard enemyKing = enemy & board.pieceBoards[king];
    const Bitboard enemyQueens = enemy & board.pieceBoards[queen];
    const Bitboard enemyRooks = enemy & board.pieceBoards[rook];
    int weight = phaseWeight;
    int sum = 0;
    int kingAttack = 0;

    for (Bitboard set = ownPawns; set != 0;) {
        Square s = popLowest(set);
        int v = pawnRankBonus[c][s];
        Bitboard hit = occ & pawnAttackTable[c][s];
        kingAttack += 16 * bitCount(hit & kingZone);
        bool stepFree = (occ & pawnStepTable[c][s]) == 0;
        if ((pinned & squareBit[s]) == 0) {
            v += 4 * bitCount(hit & ownPawns);
            v += stepFree ? 8 : -8;
        } else if ((s & 7) == (board.kingSquare[c] & 7)) {
            v += stepFree ? 8 : -8;
        } else {
            v -= 8;
        }
        if ((frontFileMask[c][s] & enemyPawns) == 0) {
            if ((passedPawnMask[c][s] & enemyPawns) == 0) v *= 2;
            if ((pawnSupportMask[c][s] & ownPawns) == 0) v -= 33;
        }
        sum += v;
    }

    for (Bitboard set = own & board.pieceBoards[knight]; set != 0;) {
        Square s = popLowest(set);
        weight += 1;
        kingAttack += 16 * bitCount(knightJumpTable[s] & kingZone);
        if ((pinned & squareBit[s]) == 0) sum += knightSquareBonus[s];
    }

    const Bitboard queenView = occ ^ enemyKing;
    for (Bitboard set = own & board.pieceBoards[queen] & ~pinned; set != 0;) {
        Bitboard q = queenAttacks(popLowest(set), queenView);
        weight += 4;
        kingAttack += 16 * bitCount(q & kingZone);
        sum += bitCount(q);
    }

    const Bitboard bishopView = queenView ^ enemyQueens ^ enemyRooks;
    for (Bitboard set = own & board.pieceBoards[bishop] & ~pinned; set != 0;) {
        Bitboard b = bishopAttacks(popLowest(set), bishopView);
        weight += 1;
        kingAttack += 16 * bitCount(b & kingZone);
        sum += 8 * bitCount(b);
    }

    const Bitboard freeRooks = own & board.pieceBoards[rook] & ~pinned;
    const Bitboard rookView = queenView ^ enemyQueens ^ freeRooks;
    for (Bitboard set = freeRooks; set != 0;) {
        Bitboard r = rookAttacks(popLowest(set), rookView);
        weight += 2;
        kingAttack += 16 * bitCount(r & kingZone);
        sum += 4 * bitCount(r);
    }

    // A pinned slider counts its whole attack set against the king but moves
    // only along the line of its pin.
    const Bitboard pinView = queenView ^ enemyQueens;
    const Bitboard sliders =
        board.pieceBoards[bishop] | board.pieceBoards[rook] | board.pieceBoards[queen];
    for (Bitboard set = own & sliders & pinned; set != 0;) {
        Square s = popLowest(set);
        PieceKind kind = (board.pieceBoards[bishop] & squareBit[s]) ? bishop
                         : (board.pieceBoards[rook] & squareBit[s]) ? rook
                                                                    : queen;
        bool straight = kind != bishop;
        bool diagonal = kind != rook;
        Bitboard attack = 0;
        if (straight) attack |= rookAttacks(s, pinView);
        if (diagonal) attack |= bishopAttacks(s, pinView);
        weight += kind == bishop ? 1 : kind == rook ? 2 : 4;
        kingAttack += 16 * bitCount(attack & kingZone);
        int line = lineKind(s, board.kingSquare[c]);
        if (straight && line == rankKind) sum += bitCount(rankAttacks(s, pinView));
        if (straight && line == fileKind) sum += bitCount(fileAttacks(s, pinView));
        if (diagonal && line == diagKind) sum += bitCount(diagAttacks(s, pinView));
        if (diagonal && line == antiDiagKind) sum += bitCount(antiDiagAttacks(s, pinView));
    }

    if (weight == 1) {
        kingAttack /= 7;
        if (ownPawns == 0) sum = -200;
        weight = 2;
    } else if (weight >= 2 && weight <= 6) {
        kingAttack = weight * kingAttack / 7;
    } else if (weight == 0) {
        kingAttack = 0;
        weight = 2;
    }
    phaseWeight = weight;
    return sum + kingAttack;
}

int evaluate(Color side) {
    int whiteWeight = 0;
    int blackWeight = 0;
    int whiteScore = evaluateSide(White, whiteWeight);
    int blackScore = evaluateSide(Black, blackWeight);
    ++evaluationCount;
    if (blackWeight <= 5)
        whiteScore += (6 - blackWeight) * kingSquareWeight[board.kingSquare[White]];
    if (whiteWeight <= 5)
        blackScore += (6 - whiteWeight) * kingSquareWeight[board.kingSquare[Black]];
    return side == White ? whiteScore - blackScore : blackScore - whiteScore;
}
