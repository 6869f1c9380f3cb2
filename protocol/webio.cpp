// SPDX-License-Identifier: GPL-3.0-or-later
// The input of the WebAssembly build: the text that the page's worker or the
// Node.js entry hands over (web/engine/pre.js), read by protocol/input.cpp in
// place of standard input. Its waits are Asyncify imports: a wait for a line
// gives the JavaScript event loop the turn until one comes, and a search's
// poll gives it a zero-delay turn once every yieldIntervalMillis, so that a
// "stop" posted during a search reaches the engine. The native build compiles
// nothing here.
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

#include "protocol/protocol.h"

// Copies up to size bytes of the waiting text to buffer: the count, 0 at the
// end of input, -1 when nothing waits.
EM_JS(int, takeHostInput, (char* buffer, int size), { return Module.marbevalTake(buffer, size); });
// Returns once text or the end of input waits.
EM_ASYNC_JS(void, waitForHostInput, (), { await Module.marbevalWait(); });
// Returns after one turn of the event loop, without a timer's delay.
EM_ASYNC_JS(void, yieldToHost, (), { await Module.marbevalYield(); });

namespace {

// Milliseconds of search between two turns of the event loop: a turn costs
// about as much as a few hundred nodes, and a "stop" waits at most this long
// beyond the search's own poll interval.
constexpr double yieldIntervalMillis = 20;
double lastYield = 0;

} // namespace

long readHostInput(char* buffer, unsigned long size, bool block) {
    const int most = size > (1u << 30) ? 1 << 30 : static_cast<int>(size);
    if (!block) {
        if (emscripten_get_now() - lastYield >= yieldIntervalMillis) {
            yieldToHost();
            lastYield = emscripten_get_now();
        }
        return takeHostInput(buffer, most);
    }
    for (;;) {
        const int n = takeHostInput(buffer, most);
        if (n >= 0) return n;
        waitForHostInput();
        lastYield = emscripten_get_now();
    }
}

#endif
