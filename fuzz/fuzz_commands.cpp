// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary input lines to the command interpreter and the move reader,
// in sequence on one engine state, the way the main loop executes them (a
// command, or else move text played as a game move). After a line "uci" the
// lines go to the UCI front end instead. The xboard side never starts a
// search here; a UCI "go" searches at most two plies, and move-tree counts
// are kept shallow, so that every input runs in milliseconds.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
// A UCI line may be longer; "position" lines of long games are.
constexpr size_t uciLineLimit = 4096;
// Hash sizes stay small: large tables would be written in full by "Clear
// Hash" and "ucinewgame".
constexpr int fuzzHashMegabytes = 1;

int inUci = 0;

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
    uciMode = 0;
    uciOutput = 0;
    uciOptions = UciOptions{};
    inUci = 0;
    if (hashMegabytes() > fuzzHashMegabytes) resizeHashTables(fuzzHashMegabytes);
    actOnLineResult(resultNew);
}

bool hasWord(const char* line, const char* word) {
    const size_t n = strlen(word);
    for (const char* p = strstr(line, word); p != nullptr; p = strstr(p + 1, word)) {
        const bool before = p == line || isspace(static_cast<unsigned char>(p[-1]));
        const bool after = p[n] == 0 || isspace(static_cast<unsigned char>(p[n]));
        if (before && after) return true;
    }
    return false;
}

// A UCI line made cheap to run: a "go" searches two plies at most (a later
// "depth" wins), and every number of a line naming the hash is cut to two
// digits.
std::string boundedUciLine(const char* line) {
    std::string text = line;
    if (strcasestr(line, "hash") != nullptr) {
        std::string cut;
        size_t digits = 0;
        for (char c : text) {
            digits = isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
            if (digits <= 2) cut += c;
        }
        text = cut;
    }
    if (hasWord(line, "go")) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        text += " depth 2";
    }
    return text;
}

// One UCI line; 0 once the session has ended ("quit", or the end of input
// that a "go infinite" or "go ponder" meets).
int executeUciFuzzedLine(const char* line) {
    return executeUciLine(boundedUciLine(line).c_str()) != resultQuit;
}

// One line as the main loop would execute it, including what the loop itself
// does with the results of "new", "remove" and a game-ending move.
void executeFuzzedLine(char* line) {
    if (strncmp(line, "perft", 5) == 0 || strncmp(line, "divid", 5) == 0) {
        if (maxDepth > countDepthLimit) maxDepth = countDepthLimit;
    }
    const int result = executeLine(line, board.sideToMove);
    if (result == resultUci) {
        startUciSession();
        inUci = 1;
        return;
    }
    actOnLineResult(result);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/marbeval-fuzz-commands-XXXXXX";
    prepareFuzzedEngine(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetEngine();
    char line[uciLineLimit + 1];
    size_t pos = 0;
    while (pos < size) {
        const size_t limit = inUci ? uciLineLimit : lineLimit;
        size_t length = 0;
        while (pos < size && length < limit) {
            char c = static_cast<char>(data[pos++]);
            line[length++] = c;
            if (c == '\n') break;
        }
        line[length] = 0;
        if (!inUci) {
            executeFuzzedLine(line);
        } else if (!executeUciFuzzedLine(line)) {
            break;
        }
    }
    return 0;
}
