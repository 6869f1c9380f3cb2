#include <cstdio>

#include "movegen/generate.h"
#include "protocol/protocol.h"

namespace {

// Counts of this depth or more look at standard input first; smaller subtrees
// end within a millisecond or so.
constexpr int pollDepth = 4;

// Set while a count may be ended by input, and once it has been.
bool watchInput = false;
bool stopped = false;

// Generates every legal move of side into list 63 - depth and returns the count.
int generateForDepth(Color side, int depth) {
    Bitboard pinned;
    Bitboard checkers = generation::checkersAndPins(side, kingSquare[side], pinned);
    const int ply = maxPly - 1 - depth;
    return plyMoveCount[ply] = generation::allMoves(side, checkers, pinned, plyMoves[ply]);
}

// The number of legal moves of side: the leaves one level down, counted from
// the generators' target sets without writing the moves.
int countLastLevel(Color side) {
    Bitboard pinned;
    Bitboard checkers = generation::checkersAndPins(side, kingSquare[side], pinned);
    return generation::countAllMoves(side, checkers, pinned);
}

// The count below the current position, depth 2 or more; the last level is
// counted, not generated, and its moves are never made. Once input has
// stopped the count, every level takes back its move and returns 0.
__attribute__((flatten)) unsigned long long countLeaves(Color side, int depth) {
    if (depth >= pollDepth && watchInput && inputAvailable()) {
        stopped = true;
        return 0;
    }
    const int moves = generateForDepth(side, depth);
    const Move* list = plyMoves[maxPly - 1 - depth];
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
        total += countLeaves(side ^ 1, depth - 1);
        retractMove(list[i], side);
        if (stopped) return 0;
    }
    return total;
}

} // namespace

// Counts the leaves of the legal move tree below the current position, using
// list 63 - depth at each level so the nested calls never share a list. With
// listing, prints each root move in coordinate form and its count. A count to
// depth 1 fills list 62; deeper counts take their last level from
// countAllMoves, with no list. Depths outside 1 to 63 have no list: they count
// 0 and print nothing.
unsigned long long perftCount(Color side, int depth, int listing) {
    if (depth < 1 || depth >= maxPly) return 0;
    if (!listing && depth > 1) return countLeaves(side, depth);
    const int moves = generateForDepth(side, depth);
    if (!listing) return static_cast<unsigned long long>(moves);
    const Move* list = plyMoves[maxPly - 1 - depth];
    unsigned long long total = 0;
    for (int i = 0; i < moves; ++i) {
        Move m = list[i];
        applyMove(m, side);
        unsigned long long n = depth == 1   ? 1
                               : depth == 2 ? countLastLevel(side ^ 1)
                                            : countLeaves(side ^ 1, depth - 1);
        retractMove(m, side);
        if (stopped) return 0;
        total += n;
        Square from = moveFrom(m), to = moveTo(m);
        printf("%c%c%c%c", 'a' + (from & 7), '1' + (from >> 3), 'a' + (to & 7), '1' + (to >> 3));
        if (movePromotion(m)) putchar(pieceLetters[movePromotion(m)] + 32);
        printf(" %llu\n", n);
    }
    return total;
}

int perftUntilInput(Color side, int depth, int listing, unsigned long long& count) {
    watchInput = true;
    stopped = false;
    count = perftCount(side, depth, listing);
    watchInput = false;
    return stopped ? 0 : 1;
}
