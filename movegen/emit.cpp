// SPDX-License-Identifier: GPL-3.0-or-later
#include "movegen/generate.h"

// The emit routines are inline in generate.h; this file holds the dispatch.
// In check the list always holds every legal move, whatever the flags say.
int genMoves(Bitboard checkers, Color side, int ply, int wantCaptures, int wantQuiet) {
    assert(ply >= 0 && ply < maxPly);
    const Square k = board.kingSquare[side];
    const Bitboard pinned = pinnedMask(k, side ^ 1);
    Move* list = moveLists.plyMoves[ply];
    moveLists.plyMoveCount[ply] = 0;
    if (checkers)
        return genEvasions(checkers, ~pinned, side, k, list, &moveLists.plyMoveCount[ply]);
    moveLists.plyMoveCount[ply] = static_cast<int>(
        generation::uncheckedMoves(side, k, pinned, wantCaptures, wantQuiet, list) - list);
    return moveLists.plyMoveCount[ply];
}

int countMoves(Bitboard checkers, Color side) {
    const Bitboard pinned = pinnedMask(board.kingSquare[side], side ^ 1);
    return generation::countAllMoves(side, checkers, pinned);
}
