// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include "protocol/protocol.h"

namespace {

// The test that may end the count in progress (none outside perftUntil), and
// whether it has.
bool (*stopTest)() = nullptr;
bool stopped = false;

bool countStops() {
    if (!stopped && stopTest != nullptr && stopTest()) stopped = true;
    return stopped;
}

bool inputWaits() { return inputAvailable() != 0; }

} // namespace

// Counts the leaves of the legal move tree below the current position with
// countLeafNodes. With listing, prints each root move in coordinate form and
// its count, "e2e4 20" (or "e2e4: 20" for perftListWithColon). Depths outside
// 1 to 63 have no list: they count 0 and print nothing.
unsigned long long perftCount(Color side, int depth, int listing) {
    if (depth < 1 || depth >= maxPly) return 0;
    if (!listing) return countLeafNodes(side, depth, countStops);
    const int ply = maxPly - 1 - depth;
    genMoves(checkersOf(side), side, ply, 1, 1);
    unsigned long long total = 0;
    for (int i = 0; i < moveLists.plyMoveCount[ply]; ++i) {
        const Move m = moveLists.plyMoves[ply][i];
        applyMove(m, side);
        const unsigned long long n =
            depth == 1 ? 1 : countLeafNodes(side ^ 1, depth - 1, countStops);
        retractMove(m, side);
        if (stopped) return 0;
        total += n;
        printMove(m);
        printf(listing == perftListWithColon ? ": %llu\n" : " %llu\n", n);
    }
    return total;
}

int perftUntil(Color side, int depth, int listing, bool (*stop)(), unsigned long long& count) {
    stopTest = stop;
    stopped = false;
    count = perftCount(side, depth, listing);
    stopTest = nullptr;
    const int finished = stopped ? 0 : 1;
    stopped = false;
    return finished;
}

int perftUntilInput(Color side, int depth, int listing, unsigned long long& count) {
    return perftUntil(side, depth, listing, inputWaits, count);
}
