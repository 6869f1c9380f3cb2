// SPDX-License-Identifier: GPL-3.0-or-later
#include "movegen/generate.h"

namespace {

// Counts of this depth or more ask whether to stop first; smaller subtrees end
// within a millisecond or so.
constexpr int pollDepth = 4;

bool (*stopAsked)() = nullptr;
bool stopping = false;

// Generates every legal move of side into list 63 - depth and returns the count.
int generateForDepth(Color side, int depth) {
    Bitboard pinned;
    const Bitboard checkers = generation::checkersAndPins(side, board.kingSquare[side], pinned);
    const int ply = maxPly - 1 - depth;
    return moveLists.plyMoveCount[ply] =
               generation::allMoves(side, checkers, pinned, moveLists.plyMoves[ply]);
}

// The number of legal moves of side, counted from the target sets.
int countLastLevel(Color side) {
    Bitboard pinned;
    const Bitboard checkers = generation::checkersAndPins(side, board.kingSquare[side], pinned);
    return generation::countAllMoves(side, checkers, pinned);
}

// The leaves below the current position, depth 2 or more. Once a stop is
// asked, every level takes back its move and returns 0.
__attribute__((flatten)) unsigned long long countBelow(Color side, int depth) {
    if (depth >= pollDepth && stopAsked && stopAsked()) {
        stopping = true;
        return 0;
    }
    const int moves = generateForDepth(side, depth);
    const Move* list = moveLists.plyMoves[maxPly - 1 - depth];
    unsigned long long total = 0;
    if (depth == 2) {
        for (int i = 0; i < moves; ++i) {
            applyMove(list[i], side);
            total += static_cast<unsigned long long>(countLastLevel(side ^ 1));
            retractMove(list[i], side);
        }
        return total;
    }
    for (int i = 0; i < moves; ++i) {
        applyMove(list[i], side);
        total += countBelow(side ^ 1, depth - 1);
        retractMove(list[i], side);
        if (stopping) return 0;
    }
    return total;
}

} // namespace

unsigned long long countLeafNodes(Color side, int depth, bool (*stop)()) {
    assert(depth >= 1 && depth < maxPly);
    if (depth == 1) return static_cast<unsigned long long>(generateForDepth(side, 1));
    stopAsked = stop;
    stopping = false;
    const unsigned long long total = countBelow(side, depth);
    stopAsked = nullptr;
    return total;
}
