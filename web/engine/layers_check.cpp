// SPDX-License-Identifier: GPL-3.0-or-later
// The network's two layers with WebAssembly SIMD against their portable
// loops at every width the engine reads, on random rows and sums (wrapping
// ones among them) and weights at their limits: `node
// build-web/layers_check.js` prints one line per fault and ends with status 1
// on any, else prints "layers: equal" (the Node.js tests run it).
#include <cstdio>
#include <cstring>
#include <random>

#include "nnue/layers.h"

int main() {
    std::mt19937 random(7);
    alignas(64) static int16_t base[networkMaxHidden], rows[4][networkMaxHidden],
        portable[networkMaxHidden], simd[networkMaxHidden], us[networkMaxHidden],
        them[networkMaxHidden], weights[2 * networkMaxHidden];
    int faults = 0;
    for (int hidden = networkWidthStep; hidden <= networkMaxHidden; hidden += networkWidthStep) {
        const NetworkLayers slow = networkLayersOf(hidden, NetworkInstructions::portable);
        const NetworkLayers fast = networkLayersOf(hidden, NetworkInstructions::wasm);
        if (slow.updateRows == nullptr || fast.updateRows == nullptr) {
            std::printf("width %d: no layers\n", hidden);
            ++faults;
            continue;
        }
        for (int round = 0; round < 100; ++round) {
            auto draw = [&](int low, int high) {
                return static_cast<int16_t>(low + static_cast<int>(random() % (high - low + 1)));
            };
            // Beyond the width too, values that a routine reading too far would add.
            for (int i = 0; i < networkMaxHidden; ++i) {
                base[i] = draw(-32768, 32767);
                for (auto& row : rows) row[i] = draw(-32768, 32767);
                us[i] = round % 4 == 0 ? draw(-32768, 32767) : draw(-50, 300);
                them[i] = round % 4 == 1 ? draw(-32768, 32767) : draw(-50, 300);
            }
            for (int16_t& w : weights)
                w = round % 3 == 0 ? (random() % 2 ? 127 : -127) : draw(-127, 127);
            const int16_t* added[2] = {rows[0], rows[1]};
            const int16_t* removed[2] = {rows[2], rows[3]};
            const int adds = round % 3, removes = (round / 3) % 3;
            std::memset(portable, 0, sizeof portable);
            std::memset(simd, 0, sizeof simd);
            slow.updateRows(base, added, adds, removed, removes, portable);
            fast.updateRows(base, added, adds, removed, removes, simd);
            if (std::memcmp(portable, simd, sizeof portable) != 0) {
                std::printf("width %d round %d: the rows differ (%d added, %d removed)\n", hidden,
                            round, adds, removes);
                ++faults;
            }
            // In place, as applyChange may ask.
            fast.updateRows(simd, added, adds, removed, removes, simd);
            slow.updateRows(portable, added, adds, removed, removes, portable);
            if (std::memcmp(portable, simd, sizeof portable) != 0) {
                std::printf("width %d round %d: the rows differ when out is base\n", hidden, round);
                ++faults;
            }
            const int32_t a = slow.outputSum(us, them, weights),
                          b = fast.outputSum(us, them, weights);
            if (a != b) {
                std::printf("width %d round %d: output sum %d portable, %d with SIMD\n", hidden,
                            round, a, b);
                ++faults;
            }
        }
    }
    if (faults == 0) std::printf("layers: equal\n");
    return faults == 0 ? 0 : 1;
}
