// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the search benchmark and prints the total node count, a signature that
// a change meant to keep the search's behaviour must keep, and the speed in
// thousands of nodes per second summed over the threads.
//
//   search_bench [THREADS [--positions]]
//
// THREADS (default 1) search each position together; --positions adds one line
// per position with its depth, nodes and the seconds to reach that depth.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "search/search.h"

int main(int argc, char** argv) {
    buildTables();
    if (argc > 1) {
        const int n = std::atoi(argv[1]);
        threadCount = n < 1 ? 1 : n > maxThreads ? maxThreads : n;
    }
    SearchBenchPosition positions[searchBenchPositions];
    const SearchBenchResult r = runSearchBenchmark(positions);
    if (argc > 2 && std::strcmp(argv[2], "--positions") == 0) {
        for (int k = 0; k < searchBenchPositions; ++k)
            std::printf("position %d depth %d nodes %llu seconds %.3f\n", k + 1, positions[k].depth,
                        static_cast<unsigned long long>(positions[k].nodes), positions[k].seconds);
    }
    std::printf("search nodes: %llu\n", static_cast<unsigned long long>(r.nodes));
    std::printf("search knps: %.0f\n", r.seconds > 0 ? r.nodes / r.seconds / 1000 : 0.0);
    return 0;
}
