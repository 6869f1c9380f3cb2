// SPDX-License-Identifier: GPL-3.0-or-later
#include "movegen/generate.h"

// Every legal move of a side in check: king captures and king steps to safe
// squares (tested with the king lifted off the board), then against a single
// checker its captures, en passant where it answers the check, and
// interpositions square by square. Returns the number of checkers when two or
// more, else 1.
int genEvasions(Bitboard checkers, Bitboard free, Color side, Square k, Move* list, int* count) {
    generation::MoveWriter writer{list + *count};
    const int result = generation::evasionGroup(checkers, free, side, k, writer);
    *count = static_cast<int>(writer.out - list);
    return result;
}
