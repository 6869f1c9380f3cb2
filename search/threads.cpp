// SPDX-License-Identifier: GPL-3.0-or-later
#include <cassert>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "search/search.h"

namespace {

// A helper's counters, on a cache line of their own.
struct alignas(64) PublishedCounts {
    std::atomic<uint64_t> nodes{0};
    std::atomic<uint64_t> quiescenceNodes{0};
    std::atomic<uint64_t> evaluations{0};
};
PublishedCounts published[maxThreads];
std::vector<std::thread> helpers;

// The root that every helper copies at its start; written only while no
// helper runs.
Board rootBoard;
Move rootSkippedMoves[maxMoves];
int rootSkippedMoveCount;
Bitboard rootCheckers;
Color rootSide;

// 1 when helper index leaves out the iteration of depth: helpers 1 and 2
// take every other depth, the next four blocks of two, the next six blocks
// of three and so on, each with its own offset, so that at any moment the
// threads spread over neighbouring depths.
int skipsDepth(int index, int depth) {
    int slot = (index - 1) % 20;
    int block = 1;
    while (slot >= 2 * block) {
        slot -= 2 * block;
        ++block;
    }
    return ((depth + slot) / block) % 2 != 0;
}

void helperSearch(int index) {
    searchThread.threadIndex = index;
    board = rootBoard;
    searchThread.rootSkippedCount = rootSkippedMoveCount;
    std::memcpy(searchThread.rootSkipped, rootSkippedMoves, sizeof searchThread.rootSkipped);
    for (int d = 1; d <= deepestPly && !stopFlag; ++d) {
        if (skipsDepth(index, d)) continue;
        searchThread.iterationDepth = d;
        searchThread.scoreDropFlag = 0;
        searchThread.iterationScore[d] =
            pvSearch(rootCheckers, rootSide, d, 0, -mateBound, mateBound, 1, 0);
    }
    publishCounts();
}

} // namespace

void clearHelperCounts() {
    assert(helpers.empty());
    for (PublishedCounts& p : published) {
        p.nodes.store(0, std::memory_order_relaxed);
        p.quiescenceNodes.store(0, std::memory_order_relaxed);
        p.evaluations.store(0, std::memory_order_relaxed);
    }
}

void startHelpers(Bitboard checkers, Color side) {
    assert(helpers.empty() && searchThread.threadIndex == 0);
    if (threadCount <= 1) return;
    rootBoard = board;
    rootSkippedMoveCount = searchThread.rootSkippedCount;
    std::memcpy(rootSkippedMoves, searchThread.rootSkipped, sizeof rootSkippedMoves);
    rootCheckers = checkers;
    rootSide = side;
    // A thread that cannot be had leaves the search with fewer helpers.
    try {
        for (int i = 1; i < threadCount && i < maxThreads; ++i)
            helpers.emplace_back(helperSearch, i);
    } catch (const std::system_error&) {
    }
}

void stopHelpers() {
    if (helpers.empty()) return;
    const int flag = stopFlag;
    stopFlag = 1;
    for (std::thread& t : helpers) t.join();
    helpers.clear();
    stopFlag = flag;
}

void publishCounts() {
    PublishedCounts& p = published[searchThread.threadIndex];
    p.nodes.store(searchThread.nodeCount, std::memory_order_relaxed);
    p.quiescenceNodes.store(searchThread.quiescenceNodeCount, std::memory_order_relaxed);
    p.evaluations.store(evaluationCount, std::memory_order_relaxed);
}

uint64_t helperNodes() {
    uint64_t n = 0;
    for (int i = 1; i < maxThreads; ++i) n += published[i].nodes.load(std::memory_order_relaxed);
    return n;
}

uint64_t helperQuiescenceNodes() {
    uint64_t n = 0;
    for (int i = 1; i < maxThreads; ++i)
        n += published[i].quiescenceNodes.load(std::memory_order_relaxed);
    return n;
}

uint64_t helperEvaluations() {
    uint64_t n = 0;
    for (int i = 1; i < maxThreads; ++i)
        n += published[i].evaluations.load(std::memory_order_relaxed);
    return n;
}
