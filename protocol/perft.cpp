// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include "protocol/protocol.h"

namespace {

// Set while a count may be ended by input, and once it has been.
bool watchInput = false;
bool stopped = false;

// Whether a waiting input line ends the count in progress.
bool inputStopsCount() {
    if (watchInput && !stopped && inputAvailable()) stopped = true;
    return stopped;
}

} // namespace

// Counts the leaves of the legal move tree below the current position with
// countLeafNodes. With listing, prints each root move in coordinate form and
// its count. Depths outside 1 to 63 have no list: they count 0 and print
// nothing.
unsigned long long perftCount(Color side, int depth, int listing) {
    if (depth < 1 || depth >= maxPly) return 0;
    if (!listing) return countLeafNodes(side, depth, inputStopsCount);
    const int ply = maxPly - 1 - depth;
    genMoves(checkersOf(side), side, ply, 1, 1);
    unsigned long long total = 0;
    for (int i = 0; i < moveLists.plyMoveCount[ply]; ++i) {
        const Move m = moveLists.plyMoves[ply][i];
        applyMove(m, side);
        const unsigned long long n =
            depth == 1 ? 1 : countLeafNodes(side ^ 1, depth - 1, inputStopsCount);
        retractMove(m, side);
        if (stopped) return 0;
        total += n;
        printMove(m);
        printf(" %llu\n", n);
    }
    return total;
}

int perftUntilInput(Color side, int depth, int listing, unsigned long long& count) {
    watchInput = true;
    stopped = false;
    count = perftCount(side, depth, listing);
    watchInput = false;
    const int finished = stopped ? 0 : 1;
    stopped = false;
    return finished;
}
