// SPDX-License-Identifier: GPL-3.0-or-later
// Each thread's stack of sums: ply 0 made from scratch at the root, every
// other ply from its parent's when it is first evaluated, so nodes that are
// never evaluated cost nothing.
#include <cstring>

#include "nnue/layers.h"

void refreshNetworkSums(int ply) {
    assert(ply >= 0 && ply < networkPlies);
    if (!networkLoaded()) return;
    computeSums(networkStack.plies[ply]);
    networkStack.fresh[ply] = true;
}

int startNetworkSearch() {
    if (!networkEnabled.load(std::memory_order_relaxed) || network == nullptr) return 0;
    refreshNetworkSums(0);
    return 1;
}

void noteNetworkMove(int ply, Move move) {
    assert(ply > 0 && ply < networkPlies);
    networkStack.moves[ply] = move;
    networkStack.fresh[ply] = false;
}

// Brings the sums of ply up to date from its nearest up-to-date ancestor, or
// from the board when it has none.
static const NetworkSums& currentSums(int ply) {
    NetworkStack& s = networkStack;
    int from = ply;
    while (from > 0 && !s.fresh[from]) --from;
    if (!s.fresh[from]) {
        computeSums(s.plies[ply]);
        s.fresh[ply] = true;
        return s.plies[ply];
    }
    for (int p = from + 1; p <= ply; ++p) {
        if (s.moves[p] == 0)
            for (Color c = White; c <= Black; ++c)
                std::memcpy(s.plies[p].sums[c], s.plies[p - 1].sums[c],
                            sizeof(int16_t) * network->hidden);
        else
            networkLayers.applyChange(s.plies[p - 1], moveChange(s.moves[p]), s.plies[p]);
        s.fresh[p] = true;
    }
    return s.plies[ply];
}

int networkScore(Color side, int ply) {
    assert(ply >= 0 && ply < networkPlies && network != nullptr);
    ++evaluationCount;
    const NetworkSums& n = currentSums(ply);
    if (networkSelfCheck) [[unlikely]] {
        NetworkSums scratch;
        computeSums(scratch);
        if (!sameSums(scratch, n)) ++networkSelfCheckFailures;
    }
    return networkLayers.outputScore(n.sums[side], n.sums[side ^ 1]);
}

int networkScoreFromScratch(Color side) {
    if (!networkLoaded()) return 0;
    NetworkSums n;
    computeSums(n);
    return networkLayers.outputScore(n.sums[side], n.sums[side ^ 1]);
}
