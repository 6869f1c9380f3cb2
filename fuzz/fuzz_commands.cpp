// Feeds arbitrary input lines to the command interpreter and the move reader,
// in sequence on one engine state, the way the main loop executes them (a
// command, or else move text played as a game move). No search is ever started, and the move-tree
// counts are kept shallow so that every input runs in milliseconds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "fuzz/fuzz_setup.h"
#include "notation/notation.h"
#include "protocol/protocol.h"

namespace {

// The interpreter reads lines with fgets into 256 bytes: at most 254
// characters, the newline included when it fits.
constexpr size_t lineLimit = 254;
// Deepest move-tree count allowed for "perft" and "divide".
constexpr int countDepthLimit = 2;

// Settings back to their start values, then a new game as after "new".
void resetEngine() {
    clockCentis = 30000;
    movesPerControl = 0;
    incrementSeconds = 0;
    fixedMoveSeconds = 0;
    postOutput = 1;
    ponderEnabled = 0;
    ponderActive = 0;
    ponderMove = 0;
    pendingLine[0] = 0;
    actOnLineResult(resultNew);
}

// One line as the main loop would execute it, including what the loop itself
// does with the results of "new", "remove" and a game-ending move.
void executeFuzzedLine(char* line) {
    if (strncmp(line, "perft", 5) == 0 || strncmp(line, "divid", 5) == 0) {
        if (maxDepth > countDepthLimit) maxDepth = countDepthLimit;
    }
    actOnLineResult(executeLine(line, sideToMove));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/marbeval-fuzz-commands-XXXXXX";
    prepareFuzzedEngine(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetEngine();
    char line[256];
    size_t pos = 0;
    while (pos < size) {
        size_t length = 0;
        while (pos < size && length < lineLimit) {
            char c = static_cast<char>(data[pos++]);
            line[length++] = c;
            if (c == '\n') break;
        }
        line[length] = 0;
        executeFuzzedLine(line);
    }
    return 0;
}
