#include "movegen/movegen.h"

// The emit routines are inline in the header; this file holds the dispatch.
// In check the list always holds every legal move, whatever the flags say.
int genMoves(Bitboard checkers, Color side, int ply, int wantCaptures, int wantQuiet) {
    Square k = kingSquare[side];
    Bitboard pinned = pinnedMask(k, side ^ 1);
    Move* list = plyMoves[ply];
    int* count = &plyMoveCount[ply];
    *count = 0;
    if (checkers) return genEvasions(checkers, ~pinned, side, k, list, count);
    if (wantCaptures) genCaptures(side, k, pinned, list, count);
    if (wantQuiet) genQuietMoves(side, k, pinned, list, count);
    return *count;
}
