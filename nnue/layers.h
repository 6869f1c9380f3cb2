// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the network, for nnue/ and its tests and benchmarks: the weights, a
// thread's sums, the feature index, and the two layers, each as a portable
// loop and (on x86-64) an AVX2 routine, or (in the WebAssembly build with
// SIMD) a 128-bit one, that gives the same numbers.
#pragma once

#include <cstdint>

#include "nnue/nnue.h"

// The weights as the file holds them: W1 feature-major, W2 the side to move's
// half first.
struct alignas(64) Network {
    int16_t inputWeights[networkInputs * networkHidden];
    int16_t inputBias[networkHidden];
    int16_t outputWeights[2 * networkHidden];
    int32_t outputBias;
};
// The network file's header: its size, and where the payload's CRC-32 stands.
constexpr size_t networkHeaderSize = 40;
constexpr size_t networkChecksumAt = 36;
// CRC-32 of IEEE 802.3 (reflected, polynomial 0xedb88320), as zlib computes it.
uint32_t networkChecksum(const unsigned char* p, size_t n);

// The network in use, or nullptr before the first load.
inline const Network* network = nullptr;

// The hidden sums of one board, one row per perspective (White, Black).
struct alignas(64) NetworkSums {
    int16_t sums[2][networkHidden];
};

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
// out = parent with the change applied, for both perspectives.
void applyChange(const NetworkSums& parent, const FeatureChange& change, NetworkSums& out);
// The score for the side whose sums are us, the other side's them.
int outputScore(const int16_t* us, const int16_t* them);

// 1 when the processor runs AVX2; the routines above then use it. Tests may
// set it to 0 to run the portable loops.
inline bool networkUsesAvx2 = false;
bool processorHasAvx2();

// out[i] = base[i] + the sum of the rows added - the sum of the rows removed,
// in 16-bit arithmetic that wraps; out may be base.
void updateRows(const int16_t* base, const int16_t* const* added, int addedCount,
                const int16_t* const* removed, int removedCount, int16_t* out);
// The output layer's sum before scaling: the clipped, squared sums weighed,
// added in 32-bit arithmetic that wraps.
int32_t outputSum(const int16_t* us, const int16_t* them, const int16_t* weights);
// The same two as portable loops, and with AVX2.
void updateRowsPortable(const int16_t* base, const int16_t* const* added, int addedCount,
                        const int16_t* const* removed, int removedCount, int16_t* out);
int32_t outputSumPortable(const int16_t* us, const int16_t* them, const int16_t* weights);
#if defined(__x86_64__)
void updateRowsAvx2(const int16_t* base, const int16_t* const* added, int addedCount,
                    const int16_t* const* removed, int removedCount, int16_t* out);
int32_t outputSumAvx2(const int16_t* us, const int16_t* them, const int16_t* weights);
#endif
#if defined(__wasm_simd128__)
// With WebAssembly's 128-bit SIMD, which the build's engine always uses:
// web/engine/layers_check.cpp holds them to the portable loops.
void updateRowsWasm(const int16_t* base, const int16_t* const* added, int addedCount,
                    const int16_t* const* removed, int removedCount, int16_t* out);
int32_t outputSumWasm(const int16_t* us, const int16_t* them, const int16_t* weights);
#endif
