// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <chrono>

#include "search/search.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace {

#if defined(__EMSCRIPTEN__)
// The web build's input (web/engine/pre.js) reports nothing waiting while
// held, the end of input included; what comes meanwhile is read afterwards.
EM_JS(void, holdHostInput, (int held), { Module.marbevalInputHeld = held != 0; });
#endif

struct BenchPosition {
    const char* fen;
    int depth;
};

const BenchPosition benchPositions[searchBenchPositions] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 9},
    {"r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4", 9},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 7},
    {"r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8", 8},
    {"2rq1rk1/pb1nbppp/1p2pn2/3p4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 0 12", 8},
    {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", 7},
    {"2rr2k1/5ppp/8/8/8/4Q3/4RPPP/4R1K1 w - - 0 1", 7},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 12},
    {"8/8/4k3/8/2p5/8/B2P4/4K3 w - - 0 1", 14},
    {"8/5pk1/6p1/8/3R4/6P1/5PK1/1r6 b - - 0 40", 11},
};

// Iterative deepening from depth 1, as a real search runs it, with the helpers
// of threadCount; returns the nodes of both searches over every thread and the
// seconds until the main thread finished its last iteration.
SearchBenchPosition searchPosition(const BenchPosition& p) {
    forgetSearches();
    setupPosition(p.fen);
    clearHelperCounts();
    const auto start = std::chrono::steady_clock::now();
    const Color side = board.sideToMove;
    const Bitboard checkers = checkersOf(side);
    startHelpers(checkers, side);
    for (int d = 1; d <= p.depth; ++d) {
        searchThread.iterationDepth = d;
        searchThread.scoreDropFlag = 0;
        searchThread.iterationScore[d] =
            pvSearch(checkers, side, d, 0, -mateBound, mateBound, 1, 0);
    }
    const auto end = std::chrono::steady_clock::now();
    stopHelpers();
    const uint64_t nodes = searchedNodes();
    return {p.depth, nodes, std::chrono::duration<double>(end - start).count()};
}

} // namespace

SearchBenchResult runSearchBenchmark(SearchBenchPosition* positions) {
    // The designed tables, whatever Hash is set to: the user's size comes back
    // afterwards (emptied, as every benchmark leaves them). Where 48 MB cannot
    // be had, the tables in place serve.
    const int userMegabytes = scoreHashTable != nullptr ? hashMegabytes() : 0;
    const bool resized = userMegabytes != 0 && userMegabytes != defaultHashMegabytes &&
                         resizeHashTables(defaultHashMegabytes) != 0;
    // A standard input that never has a line waiting, so no poll stops a search
    // (a terminal with typed text, or /dev/null, which always reads as ready).
    int fds[2];
    const bool piped = pipe(fds) == 0;
    if (piped) dup2(fds[0], 0);
#if defined(__EMSCRIPTEN__)
    holdHostInput(1);
#endif
    SearchBenchResult result = {0, 0};
    int k = 0;
    for (const BenchPosition& p : benchPositions) {
        const SearchBenchPosition one = searchPosition(p);
        result.nodes += one.nodes;
        result.seconds += one.seconds;
        if (positions != nullptr) positions[k] = one;
        ++k;
    }
    // Standard input stays the pipe's read end (the caller restores its own);
    // the pipe's own two descriptors are not needed any more.
    if (piped) {
        close(fds[0]);
        close(fds[1]);
    }
#if defined(__EMSCRIPTEN__)
    holdHostInput(0);
#endif
    if (resized) resizeHashTables(userMegabytes);
    return result;
}
