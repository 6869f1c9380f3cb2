// SPDX-License-Identifier: GPL-3.0-or-later
// The search benchmark with no tables and with the tables of PATH loaded, in
// alternating rounds: nodes and thousands of nodes per second (from each
// position's best and median time over the rounds) of the positions whose
// trees are the same both ways, where nothing was probed (the middlegames),
// and of all positions.
//
//   tablebase_bench PATH [ROUNDS]
//
// ROUNDS defaults to 5. Pin it to one core (taskset -c 0) for steady figures.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "search/search.h"
#include "tablebases/tablebases.h"

namespace {

void say(const std::string& text) { std::printf("# %s\n", text.c_str()); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tablebase_bench PATH [ROUNDS]\n");
        return 2;
    }
    buildTables();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    SearchBenchPosition positions[2][searchBenchPositions];
    std::vector<double> seconds[2][searchBenchPositions];
    for (int round = 0; round < rounds; ++round) {
        for (int withTables = 0; withTables < 2; ++withTables) {
            if (setTablebasePath(withTables ? argv[1] : "", say) == 0 && withTables) {
                std::fprintf(stderr, "tablebase_bench: no tables in %s\n", argv[1]);
                return 2;
            }
            runSearchBenchmark(positions[withTables]);
            for (int k = 0; k < searchBenchPositions; ++k)
                seconds[withTables][k].push_back(positions[withTables][k].seconds);
        }
    }
    // Positions whose trees agree are those where nothing was probed.
    for (int part = 0; part < 2; ++part) {
        for (int withTables = 0; withTables < 2; ++withTables) {
            uint64_t nodes = 0;
            double best = 0, middle = 0;
            int count = 0;
            for (int k = 0; k < searchBenchPositions; ++k) {
                const bool same = positions[0][k].nodes == positions[1][k].nodes;
                if (part == 0 && !same) continue;
                nodes += positions[withTables][k].nodes;
                best +=
                    *std::min_element(seconds[withTables][k].begin(), seconds[withTables][k].end());
                middle += median(seconds[withTables][k]);
                ++count;
            }
            std::printf("%s, %s (%d positions): nodes %llu knps best %.0f median %.0f\n",
                        part == 0 ? "unprobed positions" : "all positions",
                        withTables ? "with tables" : "no tables", count,
                        static_cast<unsigned long long>(nodes), best > 0 ? nodes / best / 1000 : 0,
                        middle > 0 ? nodes / middle / 1000 : 0);
        }
    }
    return 0;
}
