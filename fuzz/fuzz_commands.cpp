// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary input lines to the command interpreter and the move reader,
// in sequence on one engine state, the way the main loop executes them (a
// command, or else move text played as a game move). After a line "uci" the
// lines go to the UCI front end instead. The xboard side never starts a
// search here; a UCI "go" searches at most two plies, and move-tree counts
// are kept shallow, so that every input runs in milliseconds.
//
// An input that begins with "~" is a timed UCI session instead: its text
// goes to the UCI loop through a pipe on standard input, written by another
// thread in pieces, with a pause of a millisecond at each "~" (so a line may
// arrive in parts, and lines arrive during searches), and the end of input
// after the last piece.
//
// An input that begins with "!" is a timed xboard session in the same way,
// run through the main loop under protocol 2 ("--xboard2"), where analysis
// searches with the "cores" asked for and lines such as "new", "setboard" or
// "egtpath" stop it. Its depths stay small ("sd" at most sessionDepth), and
// "egtpath syzygy syzygy" names the tables beside the checkout when present.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "fuzz/fuzz_setup.h"
#include "notation/notation.h"
#include "protocol/options.h"
#include "protocol/protocol.h"
#include "tablebases/tablebases.h"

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
// Deepest search of a timed xboard session: analysis and play stop there.
constexpr int sessionDepth = 4;

int inUci = 0;

void sayNothing(const std::string&) {}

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
    threadCount = 1;
    if (hashMegabytes() > fuzzHashMegabytes) resizeHashTables(fuzzHashMegabytes);
    if (tablebaseFileCount() > 0) setEngineOption("SyzygyPath", "<empty>", sayNothing);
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
// "depth" wins), every number of a line naming the hash is cut to two digits,
// of one naming the threads to one and of a "perft" line to countDepthLimit.
std::string boundedUciLine(const char* line) {
    std::string text = line;
    const size_t keptDigits = strcasestr(line, "hash") != nullptr      ? 2
                              : strcasestr(line, "threads") != nullptr ? 1
                                                                       : 0;
    if (keptDigits > 0) {
        std::string cut;
        size_t digits = 0;
        for (char c : text) {
            digits = isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
            if (digits <= keptDigits) cut += c;
        }
        text = cut;
    }
    if (hasWord(line, "go")) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        text += " depth 2";
    }
    if (hasWord(line, "perft")) {
        // A count is not ended by the end of input: every number of the line
        // is cut to countDepthLimit.
        std::string cut;
        for (size_t i = 0; i < text.size();) {
            if (!isdigit(static_cast<unsigned char>(text[i]))) {
                cut += text[i++];
                continue;
            }
            size_t end = i;
            while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
            const bool small = end - i == 1 && text[i] - '0' <= countDepthLimit;
            cut += small ? text.substr(i, 1) : std::to_string(countDepthLimit);
            i = end;
        }
        text = cut;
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

// Pauses of a timed session, at most; more "~" are written as they are.
constexpr int maxPauses = 200;

// Runs a timed session (the text after the leading "~" or "!") through the
// UCI loop, or for xboard through the main loop. Each line is bounded as
// boundedUciLine does, with its pause marks kept; in an xboard session the
// numbers of "memory" are cut to two digits, of "cores" to one, and "sd" to
// one digit of at most sessionDepth.
void runTimedSession(const uint8_t* data, size_t size, bool xboard) {
    std::string text;
    std::string line;
    auto addLine = [&](bool ended) {
        std::string plain;
        for (char c : line)
            if (c != '~') plain += c;
        auto starts = [&](const char* word) {
            return xboard && strncmp(plain.c_str(), word, strlen(word)) == 0;
        };
        const bool depthLine = starts("sd");
        size_t keptDigits = 0;
        if (strcasestr(plain.c_str(), "hash") != nullptr || starts("memory"))
            keptDigits = 2;
        else if (strcasestr(plain.c_str(), "threads") != nullptr || starts("cores") || depthLine)
            keptDigits = 1;
        if (keptDigits > 0) {
            std::string cut;
            size_t digits = 0;
            for (char c : line) {
                if (c != '~') digits = isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
                if (depthLine && isdigit(static_cast<unsigned char>(c)) && c > '0' + sessionDepth)
                    c = '0' + sessionDepth;
                if (c == '~' || digits <= keptDigits) cut += c;
            }
            line = cut;
        }
        if (hasWord(plain.c_str(), "go")) line += " depth 2";
        text += line;
        if (ended) text += '\n';
        line.clear();
    };
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '\n')
            addLine(true);
        else
            line += static_cast<char>(data[i]);
    }
    addLine(false);

    int fds[2];
    if (pipe(fds) != 0) return;
    const int savedInput = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    forgetInput();
    const int writeEnd = fds[1];
    std::thread writer([&text, writeEnd] {
        int pauses = 0;
        size_t from = 0;
        while (from <= text.size()) {
            size_t to = text.find('~', from);
            if (to == std::string::npos) to = text.size();
            for (size_t at = from; at < to;) {
                const ssize_t n = write(writeEnd, text.data() + at, to - at);
                if (n <= 0) {
                    close(writeEnd);
                    return;
                }
                at += static_cast<size_t>(n);
            }
            if (to < text.size() && ++pauses <= maxPauses) usleep(1000);
            from = to + 1;
        }
        close(writeEnd);
    });
    if (xboard) {
        const int depth = maxDepth;
        maxDepth = sessionDepth;
        xboardProtocol2 = xboardMateScores = xboardBookLines = 1;
        mainLoop();
        xboardProtocol2 = xboardMateScores = xboardBookLines = 0;
        analysisMode = 0;
        engineSide = noSide;
        maxDepth = depth;
    } else {
        uciLoop();
    }
    // The read end closes here: a writer still writing after "quit" stops.
    dup2(savedInput, 0);
    close(savedInput);
    writer.join();
    forgetInput();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/marbeval-fuzz-commands-XXXXXX";
    prepareFuzzedEngine(dir);
    signal(SIGPIPE, SIG_IGN);
    // "syzygy" in the working directory: the tables beside the checkout.
    const char* tables = getenv("MARBEVAL_SYZYGY_PATH");
    if (tables == nullptr || *tables == 0) tables = MARBEVAL_SOURCE_DIR "/../shared/data/syzygy";
    if (access(tables, R_OK) != 0) tables = MARBEVAL_SOURCE_DIR "/../../shared/data/syzygy";
    if (access(tables, R_OK) == 0 && symlink(tables, "syzygy") != 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetEngine();
    if (size > 0 && (data[0] == '~' || data[0] == '!')) {
        runTimedSession(data, size, data[0] == '!');
        return 0;
    }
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
