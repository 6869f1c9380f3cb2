// SPDX-License-Identifier: GPL-3.0-or-later
// Two sets of layers of one width against each other on the same data, for
// the tests of the AVX2 routines and of the WebAssembly ones.
#include <cstdio>
#include <cstring>
#include <random>

#include "nnue/layers.h"

// Feeds both sets of layers the same seeded random rows, sums and weights, and returns a
// description of the first disagreement, or an empty string when every round agrees. Each round
// checks the row updates into a separate buffer, then in place, then the output sum. The width is
// only printed here, so the caller must pass the one both sets were made for. The static buffers
// rule out concurrent calls.
std::string compareNetworkLayers(NetworkLayers reference, NetworkLayers tested, int hidden,
                                 int rounds, uint32_t seed) {
    std::mt19937 random(seed);
    alignas(64) static int16_t base[networkMaxHidden], rows[4][networkMaxHidden],
        expected[networkMaxHidden], got[networkMaxHidden], us[networkMaxHidden],
        them[networkMaxHidden], weights[2 * networkMaxHidden];
    char fault[160];
    for (int round = 0; round < rounds; ++round) {
        auto draw = [&](int low, int high) {
            return static_cast<int16_t>(low + static_cast<int>(random() % (high - low + 1)));
        };
        // Beyond the width too, values that a routine reading too far would add.
        for (int i = 0; i < networkMaxHidden; ++i) {
            base[i] = draw(-32768, 32767);
            for (auto& row : rows) row[i] = draw(-32768, 32767);
            // Rounds 0 and 1 of every four give one side the full 16-bit range; otherwise values
            // straddle both clipping bounds, 0 and networkQA (255).
            us[i] = round % 4 == 0 ? draw(-32768, 32767) : draw(-50, 300);
            them[i] = round % 4 == 1 ? draw(-32768, 32767) : draw(-50, 300);
        }
        for (int16_t& w : weights)
            w = round % 3 == 0 ? (random() % 2 ? 127 : -127) : draw(-127, 127);
        const int16_t* added[2] = {rows[0], rows[1]};
        const int16_t* removed[2] = {rows[2], rows[3]};
        // Nine rounds in a row cover every pair of 0 to 2 added and removed rows: round 5 adds 2
        // and removes 1.
        const int adds = round % 3, removes = (round / 3) % 3;
        // The comparisons span the full arrays, so equal zeros past the width expose a routine
        // that writes too far.
        std::memset(expected, 0, sizeof expected);
        std::memset(got, 0, sizeof got);
        reference.updateRows(base, added, adds, removed, removes, expected);
        tested.updateRows(base, added, adds, removed, removes, got);
        const char* differs = nullptr;
        if (std::memcmp(expected, got, sizeof got) != 0) differs = "the rows differ";
        // In place, as applyChange may ask.
        reference.updateRows(expected, added, adds, removed, removes, expected);
        tested.updateRows(got, added, adds, removed, removes, got);
        // An earlier difference is kept, since the in-place updates then began from unequal rows.
        if (differs == nullptr && std::memcmp(expected, got, sizeof got) != 0)
            differs = "the rows differ when out is base";
        if (differs != nullptr) {
            snprintf(fault, sizeof fault, "width %d round %d: %s (%d added, %d removed)", hidden,
                     round, differs, adds, removes);
            return fault;
        }
        const int32_t a = reference.outputSum(us, them, weights),
                      b = tested.outputSum(us, them, weights);
        if (a != b) {
            snprintf(fault, sizeof fault, "width %d round %d: output sum %d, tested %d", hidden,
                     round, a, b);
            return fault;
        }
    }
    return "";
}
