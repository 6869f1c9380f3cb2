// SPDX-License-Identifier: GPL-3.0-or-later
#include "movegen/generate.h"

// The captures group for a side not in check: king captures, unpinned pawns
// (capture-promotions to a queen, then the plain queen promotion, or captures
// with en passant), pinned pawns along their pin line, knights, bishops, rooks,
// queens, and pinned sliders along their pin line.
int genCaptures(Color side, Square k, Bitboard pinned, Move* list, int* count) {
    *count = static_cast<int>(
        generation::uncheckedMoves(side, k, pinned, true, false, list + *count) - list);
    return 0;
}
