// SPDX-License-Identifier: GPL-3.0-or-later
// Evaluation speed: millions of evaluate calls per second and of staticExchange
// calls per second over a few fixed middle-game positions, one line each, and
// a signature line (the sum of every score) that must not change by accident.
#include <chrono>
#include <cstdio>

#include "eval/eval.h"

namespace {

constexpr const char* positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "2r2rk1/1bqnbppp/p2ppn2/1p6/3NPP2/P1N1B3/1PPQB1PP/3R1R1K w - - 0 15",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
};

constexpr int rounds = 200000;

// Keeps the timed loops from being optimised away.
volatile long long sink;

// Every capture by either colour in the current position, built from the attack queries.
int collectCaptures(Move* out) {
    int count = 0;
    for (Color c = White; c <= Black; ++c) {
        for (Bitboard targets = board.colorBoards[c ^ 1] & ~board.pieceBoards[king];
             targets != 0;) {
            Square to = popLowest(targets);
            Bitboard from =
                attackingPieces(to, c ^ 1) |
                (board.colorBoards[c] & board.pieceBoards[pawn] & pawnAttackTable[c ^ 1][to]);
            while (from != 0) {
                Square f = popLowest(from);
                out[count++] = makeMove(f, to, pieceKindAt(f), c, pieceKindAt(to));
            }
        }
    }
    return count;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count();
}

} // namespace

int main() {
    buildTables();

    long long signature = 0;
    long long evaluations = 0;
    long long exchanges = 0;
    double evalSeconds = 0;
    double exchangeSeconds = 0;
    for (const char* fen : positions) {
        setupPosition(fen);
        Move captures[256];
        int count = collectCaptures(captures);

        auto start = std::chrono::steady_clock::now();
        long long sum = 0;
        for (int i = 0; i < rounds; ++i) sum += evaluate(i & 1);
        evalSeconds += secondsSince(start);
        evaluations += rounds;

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds / 10; ++i)
            for (int k = 0; k < count; ++k) sum += staticExchange(captures[k]);
        exchangeSeconds += secondsSince(start);
        exchanges += static_cast<long long>(rounds / 10) * count;

        signature += evaluate(White) + evaluate(Black) * 3;
        for (int k = 0; k < count; ++k) signature += staticExchange(captures[k]) * (k + 1);
        sink = sink + sum;
    }
    std::printf("evaluate Mcalls/s %.2f\n", evaluations / evalSeconds / 1e6);
    std::printf("staticExchange Mcalls/s %.2f\n", exchanges / exchangeSeconds / 1e6);
    std::printf("signature %lld\n", signature);
    return 0;
}
