// SPDX-License-Identifier: GPL-3.0-or-later
#include "movegen/generate.h"

// The quiet group for a side not in check: king steps, unpinned pawns (single
// and double steps, or under-promotions), pinned pawns along their pin line,
// knights, rooks each followed by its castling move, bishops, queens, and
// pinned sliders along their pin line.
int genQuietMoves(Color side, Square k, Bitboard pinned, Move* list, int* count) {
    *count = static_cast<int>(
        generation::uncheckedMoves(side, k, pinned, false, true, list + *count) - list);
    return 0;
}
