// SPDX-License-Identifier: GPL-3.0-or-later
// The network's two layers with WebAssembly SIMD against their portable
// loops at every width the engine reads, on random rows and sums (wrapping
// ones among them) and weights at their limits: `node
// build-web/layers_check.js` prints one line per width at fault and ends
// with status 1 on any, else prints "layers: equal" (the Node.js tests run it).
#include <cstdio>

#include "nnue/layers.h"

int main() {
    int faults = 0;
    for (int hidden = networkWidthStep; hidden <= networkMaxHidden; hidden += networkWidthStep) {
        const NetworkLayers portable = networkLayersOf(hidden, NetworkInstructions::portable);
        const NetworkLayers simd = networkLayersOf(hidden, NetworkInstructions::wasm);
        const std::string fault = simd.updateRows == nullptr
                                      ? "width " + std::to_string(hidden) + ": no SIMD layers"
                                      : compareNetworkLayers(portable, simd, hidden, 100, 7);
        if (!fault.empty()) std::printf("%s\n", fault.c_str()), ++faults;
    }
    if (faults == 0) std::printf("layers: equal\n");
    return faults == 0 ? 0 : 1;
}
