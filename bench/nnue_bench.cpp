// SPDX-License-Identifier: GPL-3.0-or-later
// The learned evaluation's speed beside the designed one's, single-threaded:
// the search benchmark with the network off and on (nodes and thousands of
// nodes per second), then evaluations per second, each after making one
// move, for the designed score and for the network's (sums brought up to date
// from the parent's, then the output), and full refreshes per second.
//
//   nnue_bench [--portable] [FILE]
//
// --portable runs the network's portable loops instead of AVX2; FILE is a
// network to measure instead of the built-in one.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "nnue/layers.h"
#include "search/search.h"

namespace {

const char* const positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Millions of evaluations a second: every legal move of each position made,
// scored (by the network when learned) and taken back, rounds times.
double evaluationSpeed(bool learned, int rounds) {
    long long count = 0;
    int sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const char* fen : positions) {
        setupPosition(fen);
        const Color side = board.sideToMove;
        genMoves(checkersOf(side), side, 0, 1, 1);
        refreshNetworkSums(0);
        for (int r = 0; r < rounds; ++r)
            for (int i = 0; i < moveLists.plyMoveCount[0]; ++i) {
                const Move m = moveLists.plyMoves[0][i];
                noteNetworkMove(1, m);
                applyMove(m, side);
                sink += learned ? networkScore(side ^ 1, 1) : staticScore(side ^ 1);
                retractMove(m, side);
                ++count;
            }
    }
    const double seconds = secondsSince(start);
    if (sink == 42) std::printf(" ");
    return seconds > 0 ? count / seconds / 1e6 : 0;
}

double refreshSpeed(int rounds) {
    long long count = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const char* fen : positions) {
        setupPosition(fen);
        for (int r = 0; r < rounds; ++r, ++count) refreshNetworkSums(0);
    }
    const double seconds = secondsSince(start);
    return seconds > 0 ? count / seconds / 1e6 : 0;
}

} // namespace

int main(int argc, char** argv) {
    buildTables();
    bool portable = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--portable") == 0)
            portable = true;
        else
            file = argv[i];
    std::string error;
    if (!(file != nullptr ? loadNetworkFile(file, error) : loadBuiltInNetwork(error))) {
        std::fprintf(stderr, "nnue_bench: %s%s%s\n", file != nullptr ? file : "",
                     file != nullptr ? ": " : "", error.c_str());
        return 1;
    }
    if (portable) useNetworkAvx2(false);
    std::printf("network: %s\n", networkShape().c_str());
    std::printf("network layers: %s\n", networkUsesAvx2 ? "avx2" : "portable");
    for (bool on : {false, true}) {
        useNetwork(on, error);
        const SearchBenchResult r = runSearchBenchmark();
        const char* name = on ? "network" : "designed";
        std::printf("%s search nodes: %llu\n", name, static_cast<unsigned long long>(r.nodes));
        std::printf("%s search knps: %.0f\n", name,
                    r.seconds > 0 ? r.nodes / r.seconds / 1000 : 0.0);
    }
    useNetwork(false, error);
    std::printf("designed evaluations per second (millions): %.2f\n",
                evaluationSpeed(false, 20000));
    std::printf("network evaluations per second (millions): %.2f\n", evaluationSpeed(true, 20000));
    std::printf("network refreshes per second (millions): %.2f\n", refreshSpeed(200000));
    return 0;
}
