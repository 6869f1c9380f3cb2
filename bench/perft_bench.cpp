// SPDX-License-Identifier: GPL-3.0-or-later
// Perft speed: nodes and millions of nodes per second for the start position
// to depth 6 and the position known as Kiwipete to depth 5, one line each.
//   perft_bench                      both standard figures
//   perft_bench <depth> "<fen>"      one count, the line "nodes <n> seconds <s>"
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "protocol/protocol.h"

namespace {

struct Figure {
    const char* name;
    const char* fen;
    int depth;
    unsigned long long expected;
};

constexpr Figure figures[] = {
    {"startpos", startFen, 6, 119060324ull},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5,
     193690690ull},
};

// Counts one position and returns the seconds it took.
double timeCount(const char* fen, int depth, unsigned long long* nodes) {
    setupPosition(fen);
    auto start = std::chrono::steady_clock::now();
    *nodes = perftCount(board.sideToMove, depth, 0);
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count();
}

} // namespace

int main(int argc, char** argv) {
    buildTables();
    unsigned long long nodes = 0;
    if (argc == 3) {
        double seconds = timeCount(argv[2], atoi(argv[1]), &nodes);
        printf("nodes %llu seconds %.4f\n", nodes, seconds);
        return 0;
    }
    int status = 0;
    for (const Figure& f : figures) {
        double seconds = timeCount(f.fen, f.depth, &nodes);
        printf("perft %s depth %d: %llu nodes, %.4f s, %.1f Mnps%s\n", f.name, f.depth, nodes,
               seconds, nodes / seconds / 1e6, nodes == f.expected ? "" : " WRONG COUNT");
        if (nodes != f.expected) status = 1;
    }
    return status;
}
