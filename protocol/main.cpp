// SPDX-License-Identifier: GPL-3.0-or-later
#include <stdio.h>
#include <string.h>

#include <string>

#include "protocol/options.h"
#include "protocol/protocol.h"

static void sayOnStandardError(const std::string& text) {
    fprintf(stderr, "marbeval: %s\n", text.c_str());
}

int main(int argc, char** argv) {
    // "--book FILE" names the Polyglot book; the other words keep their places.
    const char* bookFile = nullptr;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--book") != 0) {
            argv[kept++] = argv[i];
        } else if (i + 1 < argc) {
            bookFile = argv[++i];
        } else {
            fprintf(stderr, "marbeval: --book needs a file\n");
            return 2;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    // The protocol-2 word, the network's word ("--nnue", the option Use NNUE
    // on) and full strength's ("--strong": the network and Strong Search) come
    // first, in any order; the rest of the command line is read as without them.
    for (;;) {
        if (argc >= 2 && strcmp(argv[1], xboardProtocol2Word) == 0) {
            xboardProtocol2 = xboardMateScores = xboardBookLines = 1;
        } else if (argc >= 2 && strcmp(argv[1], "--nnue") == 0) {
            if (!setEngineOption("Use NNUE", "true", sayOnStandardError) || !networkEnabled)
                return 2;
        } else if (argc >= 2 && strcmp(argv[1], "--strong") == 0) {
            // Full strength: the network and the full-strength search.
            if (!setEngineOption("Use NNUE", "true", sayOnStandardError) || !networkEnabled ||
                !setEngineOption("Strong Search", "true", sayOnStandardError))
                return 2;
        } else {
            break;
        }
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    const int answered = answerCommandLine(argc, argv);
    if (answered >= 0) return answered;
    initializeEngine();
    if (bookFile != nullptr) setBookFile(bookFile);
    applyCommandLine(argc, argv);
    greetAtTerminal();
    return mainLoop();
}
