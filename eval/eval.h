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

// evaluate(side) plus the material balance seen from side.
inline int staticScore(Color side) {
    return evaluate(side) + (side == White ? board.materialBalance : -board.materialBalance);
}

// Material balance of the exchange that the capture starts, for its mover.
int staticExchange(Move move);
