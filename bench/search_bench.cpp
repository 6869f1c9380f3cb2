// Runs the search benchmark and prints the total node count, a signature that
// a change meant to keep the search's behaviour must keep, and the speed in
// thousands of nodes per second.
#include <cstdio>

#include "search/search.h"

int main() {
    buildTables();
    const SearchBenchResult r = runSearchBenchmark();
    std::printf("search nodes: %llu\n", static_cast<unsigned long long>(r.nodes));
    std::printf("search knps: %.0f\n", r.seconds > 0 ? r.nodes / r.seconds / 1000 : 0.0);
    return 0;
}
