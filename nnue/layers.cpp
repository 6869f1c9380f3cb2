// SPDX-License-Identifier: GPL-3.0-or-later
// The two layers: the hidden sums, added and taken away row by row, and the
// output, the squared clipped sums weighed. Each has a portable loop and an
// AVX2 routine, chosen at run time, so the program runs on any x86-64; the
// WebAssembly build compiled with SIMD uses its 128-bit routines always.
// Each is a template on the width, made for every width read, so that its
// loops unroll as they did for one width fixed at build time.
#include <array>
#include <cstring>
#include <utility>

#include "nnue/layers.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace {

template <int H>
void updateRowsPortable(const int16_t* base, const int16_t* const* added, int addedCount,
                        const int16_t* const* removed, int removedCount, int16_t* out) {
    for (int i = 0; i < H; ++i) {
        int16_t v = base[i];
        for (int a = 0; a < addedCount; ++a) v = static_cast<int16_t>(v + added[a][i]);
        for (int r = 0; r < removedCount; ++r) v = static_cast<int16_t>(v - removed[r][i]);
        out[i] = v;
    }
}

template <int H>
int32_t outputSumPortable(const int16_t* us, const int16_t* them, const int16_t* weights) {
    uint32_t sum = 0;
    const int16_t* sides[2] = {us, them};
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < H; ++i) {
            const int x = sides[half][i];
            const int v = x < 0 ? 0 : x > networkQA ? networkQA : x;
            const int16_t weighed = static_cast<int16_t>(v * weights[half * H + i]);
            sum += static_cast<uint32_t>(weighed * v);
        }
    return static_cast<int32_t>(sum);
}

#if defined(__x86_64__)
template <int H>
__attribute__((target("avx2"))) void
updateRowsAvx2(const int16_t* base, const int16_t* const* added, int addedCount,
               const int16_t* const* removed, int removedCount, int16_t* out) {
    for (int i = 0; i < H; i += 16) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i));
        for (int a = 0; a < addedCount; ++a)
            v = _mm256_add_epi16(
                v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(added[a] + i)));
        for (int r = 0; r < removedCount; ++r)
            v = _mm256_sub_epi16(
                v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(removed[r] + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    }
}

// The weighed square of each clipped sum as (v * w) * v: the product v * w
// fits 16 bits, and madd adds neighbouring pairs of its products with v in 32.
template <int H>
__attribute__((target("avx2"))) int32_t outputSumAvx2(const int16_t* us, const int16_t* them,
                                                      const int16_t* weights) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ceiling = _mm256_set1_epi16(networkQA);
    __m256i total = _mm256_setzero_si256();
    const int16_t* sides[2] = {us, them};
    for (int half = 0; half < 2; ++half) {
        const int16_t* sums = sides[half];
        const int16_t* w = weights + half * H;
        for (int i = 0; i < H; i += 16) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i));
            const __m256i v = _mm256_min_epi16(_mm256_max_epi16(x, zero), ceiling);
            const __m256i weighed =
                _mm256_mullo_epi16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i)));
            total = _mm256_add_epi32(total, _mm256_madd_epi16(weighed, v));
        }
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    return _mm_cvtsi128_si32(s);
}
#endif

#if defined(__wasm_simd128__)
// The rows of a change of adds and removes rows, both known here: the loops
// over them unroll, which the engine's JIT does not do for it.
template <int H, int adds, int removes>
void updateRowsWasmOf(const int16_t* base, const int16_t* const* added,
                      const int16_t* const* removed, int16_t* out) {
    for (int i = 0; i < H; i += 8) {
        v128_t v = wasm_v128_load(base + i);
        for (int a = 0; a < adds; ++a) v = wasm_i16x8_add(v, wasm_v128_load(added[a] + i));
        for (int r = 0; r < removes; ++r) v = wasm_i16x8_sub(v, wasm_v128_load(removed[r] + i));
        wasm_v128_store(out + i, v);
    }
}

template <int H>
void updateRowsWasm(const int16_t* base, const int16_t* const* added, int addedCount,
                    const int16_t* const* removed, int removedCount, int16_t* out) {
    // A move changes at most two rows each way; anything else the slow way.
    if (addedCount <= 2 && removedCount <= 2) switch (addedCount * 3 + removedCount) {
        case 0 * 3 + 0:
            return updateRowsWasmOf<H, 0, 0>(base, added, removed, out);
        case 0 * 3 + 1:
            return updateRowsWasmOf<H, 0, 1>(base, added, removed, out);
        case 0 * 3 + 2:
            return updateRowsWasmOf<H, 0, 2>(base, added, removed, out);
        case 1 * 3 + 0:
            return updateRowsWasmOf<H, 1, 0>(base, added, removed, out);
        case 1 * 3 + 1:
            return updateRowsWasmOf<H, 1, 1>(base, added, removed, out);
        case 1 * 3 + 2:
            return updateRowsWasmOf<H, 1, 2>(base, added, removed, out);
        case 2 * 3 + 0:
            return updateRowsWasmOf<H, 2, 0>(base, added, removed, out);
        case 2 * 3 + 1:
            return updateRowsWasmOf<H, 2, 1>(base, added, removed, out);
        case 2 * 3 + 2:
            return updateRowsWasmOf<H, 2, 2>(base, added, removed, out);
        }
    updateRowsPortable<H>(base, added, addedCount, removed, removedCount, out);
}

// As with AVX2: (v * w) wraps to 16 bits, and the dot product multiplies it
// by v and adds neighbouring pairs in 32.
template <int H>
int32_t outputSumWasm(const int16_t* us, const int16_t* them, const int16_t* weights) {
    const v128_t zero = wasm_i16x8_splat(0);
    const v128_t ceiling = wasm_i16x8_splat(networkQA);
    v128_t total = wasm_i32x4_splat(0);
    const int16_t* sides[2] = {us, them};
    for (int half = 0; half < 2; ++half) {
        const int16_t* sums = sides[half];
        const int16_t* w = weights + half * H;
        for (int i = 0; i < H; i += 8) {
            const v128_t v =
                wasm_i16x8_min(wasm_i16x8_max(wasm_v128_load(sums + i), zero), ceiling);
            const v128_t weighed = wasm_i16x8_mul(v, wasm_v128_load(w + i));
            total = wasm_i32x4_add(total, wasm_i32x4_dot_i16x8(weighed, v));
        }
    }
    return static_cast<int32_t>(static_cast<uint32_t>(wasm_i32x4_extract_lane(total, 0)) +
                                static_cast<uint32_t>(wasm_i32x4_extract_lane(total, 1)) +
                                static_cast<uint32_t>(wasm_i32x4_extract_lane(total, 2)) +
                                static_cast<uint32_t>(wasm_i32x4_extract_lane(total, 3)));
}
#endif

using UpdateRows = void (*)(const int16_t*, const int16_t* const*, int, const int16_t* const*, int,
                            int16_t*);
using OutputSum = int32_t (*)(const int16_t*, const int16_t*, const int16_t*);

// The move's rows added and taken away, for both perspectives: the rows'
// places multiples of a known width, the routine called directly.
template <int H, UpdateRows rows>
void applyChangeOf(const NetworkSums& parent, const FeatureChange& change, NetworkSums& out) {
    const int16_t* weights = network->inputWeights;
    for (Color p = White; p <= Black; ++p) {
        const int16_t* added[2];
        const int16_t* removed[2];
        for (int i = 0; i < change.addedCount; ++i) {
            const int* f = change.added[i];
            added[i] = weights + featureIndex(p, f[0], f[1], f[2]) * H;
        }
        for (int i = 0; i < change.removedCount; ++i) {
            const int* f = change.removed[i];
            removed[i] = weights + featureIndex(p, f[0], f[1], f[2]) * H;
        }
        rows(parent.sums[p], added, change.addedCount, removed, change.removedCount, out.sums[p]);
    }
}

// The bucket's output, scaled and clamped; one bucket needs no count of the
// pieces.
template <int H, OutputSum outputSum> int outputScoreOf(const int16_t* us, const int16_t* them) {
    const Network& net = *network;
    const int bucket =
        net.buckets == 1
            ? 0
            : outputBucket(bitCount(board.colorBoards[White] | board.colorBoards[Black]));
    const int64_t score = scaledOutput(outputSum(us, them, net.outputWeights + 2 * H * bucket),
                                       net.outputBias[bucket], net.qb);
    return static_cast<int>(score < -networkScoreLimit  ? -networkScoreLimit
                            : score > networkScoreLimit ? networkScoreLimit
                                                        : score);
}

template <int H, UpdateRows rows, OutputSum sum>
constexpr NetworkLayers layersOf{rows, sum, applyChangeOf<H, rows>, outputScoreOf<H, sum>};

// The layers of every width read, one table for each set of instructions.
constexpr int widthCount = networkMaxHidden / networkWidthStep;

template <int H> struct Portable {
    static constexpr NetworkLayers layers =
        layersOf<H, updateRowsPortable<H>, outputSumPortable<H>>;
};
#if defined(__x86_64__)
template <int H> struct Avx2 {
    static constexpr NetworkLayers layers = layersOf<H, updateRowsAvx2<H>, outputSumAvx2<H>>;
};
#endif
#if defined(__wasm_simd128__)
template <int H> struct Wasm {
    static constexpr NetworkLayers layers = layersOf<H, updateRowsWasm<H>, outputSumWasm<H>>;
};
#endif

template <template <int> class Kind, size_t... I>
constexpr std::array<NetworkLayers, widthCount> tableOf(std::index_sequence<I...>) {
    return {{Kind<networkWidthStep*(static_cast<int>(I) + 1)>::layers...}};
}

} // namespace

NetworkLayers networkLayersOf(int hidden, NetworkInstructions set) {
    static constexpr auto portable = tableOf<Portable>(std::make_index_sequence<widthCount>());
#if defined(__x86_64__)
    static constexpr auto avx2 = tableOf<Avx2>(std::make_index_sequence<widthCount>());
#endif
#if defined(__wasm_simd128__)
    static constexpr auto wasm = tableOf<Wasm>(std::make_index_sequence<widthCount>());
#endif
    if (!networkWidthRead(hidden)) return {};
    const int at = hidden / networkWidthStep - 1;
    switch (set) {
    case NetworkInstructions::portable:
        return portable[at];
    case NetworkInstructions::avx2:
#if defined(__x86_64__)
        return avx2[at];
#else
        break;
#endif
    case NetworkInstructions::wasm:
#if defined(__wasm_simd128__)
        return wasm[at];
#else
        break;
#endif
    }
    return {};
}

bool processorHasAvx2() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void useNetworkAvx2(bool on) {
    networkUsesAvx2 = on;
    if (network == nullptr) return;
#if defined(__wasm_simd128__)
    networkLayers = networkLayersOf(network->hidden, NetworkInstructions::wasm);
#else
    networkLayers = networkLayersOf(network->hidden,
                                    on ? NetworkInstructions::avx2 : NetworkInstructions::portable);
#endif
}

bool sameSums(const NetworkSums& a, const NetworkSums& b) {
    const size_t bytes = sizeof(int16_t) * network->hidden;
    return std::memcmp(a.sums[0], b.sums[0], bytes) == 0 &&
           std::memcmp(a.sums[1], b.sums[1], bytes) == 0;
}
