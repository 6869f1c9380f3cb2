#include "movegen/generate.h"

// The quiet group for a side not in check: king steps, unpinned pawns (single
// and double steps, or under-promotions), pinned pawns along their pin line,
// knights, rooks each followed by its castling move, bishops, queens, and
// pinned sliders along their pin line.
int genQuietMoves(Color side, Square k, Bitboard pinned, Move* list, int* count) {
    generation::NodeSets n;
    generation::fillNodeSets(n, side, k, pinned);
    generation::SliderAttacks s;
    generation::fillSliderAttacks(n, s);
    *count = static_cast<int>(generation::quietGroup(n, s, list + *count) - list);
    return 0;
}
