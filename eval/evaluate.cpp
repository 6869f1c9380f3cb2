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

namespace {

// The score of evaluateSide; with Terms, each term is kept in terms as well.
// The x-ray views (queens through the enemy king, bishops through enemy rooks,
// queens and king, rooks through enemy queens, king and the own unpinned rooks)
// are taken on local occupancy words, so colorBoards is never written.
template <bool Terms> int scoreSide(Color c, int& phaseWeight, SideTerms* terms) {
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
        if constexpr (Terms) terms->pawns += v;
    }

    for (Bitboard set = own & board.pieceBoards[knight]; set != 0;) {
        Square s = popLowest(set);
        weight += 1;
        kingAttack += 16 * bitCount(knightJumpTable[s] & kingZone);
        if ((pinned & squareBit[s]) == 0) {
            sum += knightSquareBonus[s];
            if constexpr (Terms) terms->knights += knightSquareBonus[s];
        }
    }

    const Bitboard queenView = occ ^ enemyKing;
    for (Bitboard set = own & board.pieceBoards[queen] & ~pinned; set != 0;) {
        Bitboard q = queenAttacks(popLowest(set), queenView);
        weight += 4;
        kingAttack += 16 * bitCount(q & kingZone);
        sum += bitCount(q);
        if constexpr (Terms) terms->queens += bitCount(q);
    }

    const Bitboard bishopView = queenView ^ enemyQueens ^ enemyRooks;
    for (Bitboard set = own & board.pieceBoards[bishop] & ~pinned; set != 0;) {
        Bitboard b = bishopAttacks(popLowest(set), bishopView);
        weight += 1;
        kingAttack += 16 * bitCount(b & kingZone);
        sum += 8 * bitCount(b);
        if constexpr (Terms) terms->bishops += 8 * bitCount(b);
    }

    const Bitboard freeRooks = own & board.pieceBoards[rook] & ~pinned;
    const Bitboard rookView = queenView ^ enemyQueens ^ freeRooks;
    for (Bitboard set = freeRooks; set != 0;) {
        Bitboard r = rookAttacks(popLowest(set), rookView);
        weight += 2;
        kingAttack += 16 * bitCount(r & kingZone);
        sum += 4 * bitCount(r);
        if constexpr (Terms) terms->rooks += 4 * bitCount(r);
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
        const int before = sum;
        if (straight && line == rankKind) sum += bitCount(rankAttacks(s, pinView));
        if (straight && line == fileKind) sum += bitCount(fileAttacks(s, pinView));
        if (diagonal && line == diagKind) sum += bitCount(diagAttacks(s, pinView));
        if (diagonal && line == antiDiagKind) sum += bitCount(antiDiagAttacks(s, pinView));
        if constexpr (Terms) terms->pinnedSliders += sum - before;
    }

    if (weight == 1) {
        kingAttack /= 7;
        if (ownPawns == 0) {
            if constexpr (Terms) terms->loneMinor = -200 - sum;
            sum = -200;
        }
        weight = 2;
    } else if (weight >= 2 && weight <= 6) {
        kingAttack = weight * kingAttack / 7;
    } else if (weight == 0) {
        kingAttack = 0;
        weight = 2;
    }
    phaseWeight = weight;
    if constexpr (Terms) {
        terms->kingAttack = kingAttack;
        terms->phaseWeight = weight;
    }
    return sum + kingAttack;
}

// The king's square bonus of evaluate for the side whose opponent has the
// phase weight opponentWeight.
int kingSquareTerm(Color c, int opponentWeight) {
    return opponentWeight <= 5 ? (6 - opponentWeight) * kingSquareWeight[board.kingSquare[c]] : 0;
}

} // namespace

int evaluateSide(Color c, int& phaseWeight) { return scoreSide<false>(c, phaseWeight, nullptr); }

int evaluate(Color side) {
    int whiteWeight = 0;
    int blackWeight = 0;
    int whiteScore = evaluateSide(White, whiteWeight);
    int blackScore = evaluateSide(Black, blackWeight);
    ++evaluationCount;
    whiteScore += kingSquareTerm(White, blackWeight);
    blackScore += kingSquareTerm(Black, whiteWeight);
    return side == White ? whiteScore - blackScore : blackScore - whiteScore;
}

EvalTerms evaluationTerms() {
    EvalTerms terms;
    for (Color c = White; c <= Black; ++c) {
        SideTerms& side = terms.side[c];
        side.phaseWeight = 0;
        scoreSide<true>(c, side.phaseWeight, &side);
    }
    for (Color c = White; c <= Black; ++c)
        terms.side[c].kingSquare = kingSquareTerm(c, terms.side[c ^ 1].phaseWeight);
    terms.material = board.materialBalance;
    terms.total = terms.material + terms.side[White].total() - terms.side[Black].total();
    return terms;
}
