// SPDX-License-Identifier: GPL-3.0-or-later
// Static positional evaluation (without material) and static exchange evaluation.
#pragma once

#include <cstdint>

#include "attacks/attacks.h"

inline int knightSquareBonus[64];
inline int kingSquareWeight[64];
// Calls of evaluate by this thread.
inline thread_local uint64_t evaluationCount;

// Derives knightSquareBonus and kingSquareWeight from knightJumpTable.
void buildEvalTables();
// Builds every precomputed table in start-up order: bit tables, Zobrist keys,
// squareBit, the attack tables, the evaluation tables. Safe to call again.
void buildTables();

// Positional score of colour c; phaseWeight (set to 0 by the caller) receives
// c's phase weight, at least 2. The board is unchanged on return.
int evaluateSide(Color c, int& phaseWeight);
// Positional score from side's point of view, without material.
int evaluate(Color side);

// The designed evaluation of one side, term by term, as evaluateSide and
// evaluate add them up.
struct SideTerms {
    int pawns = 0, knights = 0, bishops = 0, rooks = 0, queens = 0;
    int pinnedSliders = 0; // moves of pinned bishops, rooks and queens along their pin
    int loneMinor = 0;     // a lone minor piece without pawns: what makes the pieces' sum -200
    int kingAttack = 0;    // attacks on the enemy king's zone, scaled by the phase
    int kingSquare = 0;    // the king's square, when the opponent has little material
    int phaseWeight = 0;
    int total() const {
        return pawns + knights + bishops + rooks + queens + pinnedSliders + loneMinor + kingAttack +
               kingSquare;
    }
};
struct EvalTerms {
    SideTerms side[2];
    int material = 0; // the material balance, White's
    int total = 0;    // staticScore(White)
};
// The designed evaluation of the board, term by term, from White's view. It
// changes nothing (not evaluationCount either).
EvalTerms evaluationTerms();

// evaluate(side) plus the material balance seen from side.
inline int staticScore(Color side) {
    return evaluate(side) + (side == White ? board.materialBalance : -board.materialBalance);
}

// Material balance of the exchange that the capture starts, for its mover.
int staticExchange(Move move);
