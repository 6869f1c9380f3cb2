// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the network, for nnue/ and its tests and benchmarks: the weights, a
// thread's sums, the feature index, and the two layers, each as a portable
// loop and (on x86-64) an AVX2 routine, or (in the WebAssembly build with
// SIMD) a 128-bit one, that gives the same numbers. Every routine exists once
// for each width read, its loops unrolled; a network's are chosen when it is
// loaded.
#pragma once

#include <cstdint>
#include <string>

#include "nnue/nnue.h"

// The network file's header: its size, and where the payload's CRC-32 stands.
constexpr size_t networkHeaderSize = 40;
constexpr size_t networkChecksumAt = 36;
// CRC-32 of IEEE 802.3 (reflected, polynomial 0xedb88320), as zlib computes it.
uint32_t networkChecksum(const unsigned char* p, size_t n);

// The weights as the file holds them: W1 feature-major, W2 one row of 2H for
// each output bucket, the side to move's half first.
struct Network {
    Network(int hidden, int buckets, int qb);
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    int hidden, buckets, qb;
    int16_t* inputWeights;  // [networkInputs][hidden]
    int16_t* inputBias;     // [hidden]
    int16_t* outputWeights; // [buckets][2 * hidden]
    int32_t outputBias[networkMaxBuckets];
};

// The network in use, or nullptr before the first load.
inline const Network* network = nullptr;

// The output bucket of a board of pieces pieces (both kings among them).
inline int outputBucket(int pieces) {
    const int bucket = (pieces - 2) / 4;
    return bucket < 0 ? 0 : bucket > networkMaxBuckets - 1 ? networkMaxBuckets - 1 : bucket;
}

// The hidden sums of one board, one row per perspective (White, Black); the
// first hidden of each row are the network's.
struct alignas(64) NetworkSums {
    int16_t sums[2][networkMaxHidden];
};
// Whether the rows of a and b are equal for the network in use.
bool sameSums(const NetworkSums& a, const NetworkSums& b);

// A thread's stack: the sums of each ply's board, which of them are up to
// date, and the move from each ply's parent (0 for a null move).
struct NetworkStack {
    NetworkSums plies[networkPlies];
    Move moves[networkPlies];
    bool fresh[networkPlies];
};
inline thread_local NetworkStack networkStack;
// While set (by tests), every network score also makes the sums from scratch
// and counts each difference from the kept ones here.
inline bool networkSelfCheck = false;
inline std::atomic<uint64_t> networkSelfCheckFailures{0};

// The input of a piece of colour c and kind k (0 pawn .. 5 king) on square s,
// seen from perspective p.
inline int featureIndex(Color p, Color c, int k, Square s) {
    return 384 * (c != p) + 64 * k + (p == White ? s : s ^ 56);
}
// The network's kind (0 pawn .. 5 king) of each PieceKind; -1 for none.
inline constexpr int networkKind[8] = {-1, 0, 1, 5, 0, 2, 3, 4};

// The inputs a move turns on and off, as (colour, kind, square) triples.
struct FeatureChange {
    int added[2][3];
    int removed[2][3];
    int addedCount, removedCount;
};
// What move changes, read from the move word alone.
FeatureChange moveChange(Move move);
// The sums of the board as it stands, from scratch.
void computeSums(NetworkSums& out);
// (sum / QA + bias) * SCALE / (QA * qb), truncated toward zero: the score
// before its clamp for an output sum and its bucket's bias. The last steps
// are in 64 bits, which give the 32-bit result wherever that does not
// overflow; the divisions are by constants.
inline int64_t scaledOutput(int64_t sum, int32_t bias, int qb) {
    const int64_t x = (sum / networkQA + bias) * networkScale;
    return qb == networkQBs[0] ? x / (networkQA * networkQBs[0]) : x / (networkQA * networkQBs[1]);
}

// The two layers of one width, with one set of instructions:
// updateRows: out[i] = base[i] + the sum of the rows added - the sum of the
//   rows removed, in 16-bit arithmetic that wraps; out may be base;
// outputSum: the output layer's sum before scaling, the clipped, squared
//   sums weighed (weights: the bucket's 2H), added in 32-bit arithmetic that
//   wraps;
// and what the search calls, once for each, the width fixed in them:
// applyChange: out = parent with the change applied, for both perspectives
//   of the network in use;
// outputScore: the network in use's score of the board as it stands for the
//   side whose sums are us, the other side's them.
struct NetworkLayers {
    void (*updateRows)(const int16_t* base, const int16_t* const* added, int addedCount,
                       const int16_t* const* removed, int removedCount, int16_t* out);
    int32_t (*outputSum)(const int16_t* us, const int16_t* them, const int16_t* weights);
    void (*applyChange)(const NetworkSums& parent, const FeatureChange& change, NetworkSums& out);
    int (*outputScore)(const int16_t* us, const int16_t* them);
};
enum class NetworkInstructions { portable, avx2, wasm };
// 1 when hidden is a width the engine reads.
inline bool networkWidthRead(int hidden) {
    return hidden >= networkWidthStep && hidden <= networkMaxHidden &&
           hidden % networkWidthStep == 0;
}
// The layers of a width read, with set; all nullptr where this build has no
// such routines (AVX2 off x86-64, WebAssembly SIMD outside its build).
NetworkLayers networkLayersOf(int hidden, NetworkInstructions set);

// The layers of the network in use, chosen when it is loaded: AVX2 when the
// processor runs it and networkUsesAvx2 is set, WebAssembly SIMD in the web
// build, else the portable loops.
inline NetworkLayers networkLayers{};
inline bool networkUsesAvx2 = false;
bool processorHasAvx2();
// Sets networkUsesAvx2 (tests and benchmarks clear it to run the portable
// loops) and chooses the layers of the network in use again.
void useNetworkAvx2(bool on);

// For the tests of the layers: runs reference and tested, of width hidden, on
// the same random rows, sums (wrapping ones among them) and weights at their
// limits, rounds times from seed, the rows in place too. "" when every answer
// is the same, else the first difference.
std::string compareNetworkLayers(NetworkLayers reference, NetworkLayers tested, int hidden,
                                 int rounds, uint32_t seed);
