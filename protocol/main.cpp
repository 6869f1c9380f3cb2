// SPDX-License-Identifier: GPL-3.0-or-later
#include <stdio.h>
#include <string.h>

#include "protocol/protocol.h"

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
    // The protocol-2 word comes first; the rest of the command line is read
    // as without it.
    if (argc >= 2 && strcmp(argv[1], xboardProtocol2Word) == 0) {
        xboardProtocol2 = xboardMateScores = xboardBookLines = 1;
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    const int answered = answerCommandLine(argc, argv);
    if (answered >= 0) return answered;
    initializeEngine();
    if (bookFile != nullptr) setBookFile(bookFile);
    applyCommandLine(argc, argv);
    return mainLoop();
}
