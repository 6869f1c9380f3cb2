#include "movegen/generate.h"

// The emit routines are inline in movegen.h; this file holds the dispatch.
// In check the list always holds every legal move, whatever the flags say.
int genMoves(Bitboard checkers, Color side, int ply, int wantCaptures, int wantQuiet) {
    assert(ply >= 0 && ply < maxPly);
    const Square k = kingSquare[side];
    const Bitboard pinned = pinnedMask(k, side ^ 1);
    Move* list = plyMoves[ply];
    Move* out = list;
    int result = 0;
    if (checkers) {
        result = generation::evasionGroup(checkers, ~pinned, side, k, out);
    } else {
        generation::NodeSets n;
        generation::fillNodeSets(n, side, k, pinned);
        generation::SliderAttacks s;
        generation::fillSliderAttacks(n, s);
        if (wantCaptures) out = generation::captureGroup(n, s, out);
        if (wantQuiet) out = generation::quietGroup(n, s, out);
    }
    plyMoveCount[ply] = static_cast<int>(out - list);
    return checkers ? result : plyMoveCount[ply];
}

int countMoves(Bitboard checkers, Color side) {
    const Bitboard pinned = pinnedMask(kingSquare[side], side ^ 1);
    return generation::countAllMoves(side, checkers, pinned);
}
