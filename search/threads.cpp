// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <mutex>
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
    // The counters are this search's alone: a helper thread lives on from one
    // search to the next.
    searchThread.nodeCount = 0;
    searchThread.quiescenceNodeCount = 0;
    evaluationCount = 0;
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

// The helper threads, kept between searches: each waits for a new search
// (a new generation) that counts it in, searches it, and waits again.
struct HelperPool {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable searchStarts;
    std::condition_variable helperDone;
    uint64_t generation = 0;
    int searching = 0; // helpers in this search, 1 .. searching
    int busy = 0;      // of those, the ones not yet done
    bool closing = false;
    // stopFlag's value before a stop that did not wait for the helpers.
    int flagAfterStop = -1;

    void run(int index) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            searchStarts.wait(guard, [&] { return closing || generation != seen; });
            if (closing) return;
            seen = generation;
            if (index > searching) continue;
            guard.unlock();
            helperSearch(index);
            guard.lock();
            if (--busy == 0) helperDone.notify_all();
        }
    }
    ~HelperPool() {
        stopFlag = 1;
        {
            std::lock_guard<std::mutex> guard(lock);
            closing = true;
        }
        searchStarts.notify_all();
        for (std::thread& t : threads) t.join();
    }
};
HelperPool pool;

} // namespace

void waitForHelpers() {
    std::unique_lock<std::mutex> guard(pool.lock);
    pool.helperDone.wait(guard, [] { return pool.busy == 0; });
    if (pool.flagAfterStop >= 0) {
        stopFlag = pool.flagAfterStop;
        pool.flagAfterStop = -1;
    }
}

void clearHelperCounts() {
    waitForHelpers();
    for (PublishedCounts& p : published) {
        p.nodes.store(0, std::memory_order_relaxed);
        p.quiescenceNodes.store(0, std::memory_order_relaxed);
        p.evaluations.store(0, std::memory_order_relaxed);
    }
}

void startHelpers(Bitboard checkers, Color side) {
    assert(searchThread.threadIndex == 0);
    waitForHelpers();
    if (threadCount <= 1) return;
    rootBoard = board;
    rootSkippedMoveCount = searchThread.rootSkippedCount;
    std::memcpy(rootSkippedMoves, searchThread.rootSkipped, sizeof rootSkippedMoves);
    rootCheckers = checkers;
    rootSide = side;
    const int wanted = threadCount < maxThreads ? threadCount - 1 : maxThreads - 1;
    // A thread that cannot be had leaves the search with fewer helpers.
    try {
        while (static_cast<int>(pool.threads.size()) < wanted) {
            const int index = static_cast<int>(pool.threads.size()) + 1;
            pool.threads.emplace_back([index] { pool.run(index); });
        }
    } catch (const std::system_error&) {
    }
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.searching = std::min(wanted, static_cast<int>(pool.threads.size()));
        pool.busy = pool.searching;
        ++pool.generation;
    }
    pool.searchStarts.notify_all();
}

void stopHelpers() {
    const int flag = stopFlag;
    stopFlag = 1;
    waitForHelpers();
    stopFlag = flag;
}

void stopHelpersWithoutWaiting() {
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.busy == 0) return;
    if (pool.flagAfterStop < 0) pool.flagAfterStop = stopFlag;
    stopFlag = 1;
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
