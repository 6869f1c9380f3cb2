// SPDX-License-Identifier: GPL-3.0-or-later
// The search benchmark (middlegame positions, where nothing is probed) with
// no tables and with the tables of PATH loaded, in alternating rounds: the
// node counts of both, which must agree, and the speed of each in thousands
// of nodes per second, best and median of the rounds.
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
    std::vector<double> speed[2];
    uint64_t nodes[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        for (int withTables = 0; withTables < 2; ++withTables) {
            if (setTablebasePath(withTables ? argv[1] : "", say) == 0 && withTables) {
                std::fprintf(stderr, "tablebase_bench: no tables in %s\n", argv[1]);
                return 2;
            }
            const SearchBenchResult r = runSearchBenchmark();
            nodes[withTables] = r.nodes;
            speed[withTables].push_back(r.seconds > 0 ? r.nodes / r.seconds / 1000 : 0.0);
        }
    }
    for (int withTables = 0; withTables < 2; ++withTables)
        std::printf("%s: nodes %llu knps best %.0f median %.0f\n",
                    withTables ? "with tables" : "no tables",
                    static_cast<unsigned long long>(nodes[withTables]),
                    *std::max_element(speed[withTables].begin(), speed[withTables].end()),
                    median(speed[withTables]));
    std::printf("tablebase hits of the last search: %llu\n",
                static_cast<unsigned long long>(tablebaseHits.load()));
    return nodes[0] == nodes[1] ? 0 : 1;
}
