// SPDX-License-Identifier: GPL-3.0-or-later
#include <string.h>

#include "protocol/protocol.h"

int main(int argc, char** argv) {
    // The protocol-2 word comes first; the rest of the command line is read
    // as without it.
    if (argc >= 2 && strcmp(argv[1], xboardProtocol2Word) == 0) {
        xboardProtocol2 = xboardMateScores = 1;
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    const int answered = answerCommandLine(argc, argv);
    if (answered >= 0) return answered;
    initializeEngine();
    applyCommandLine(argc, argv);
    return mainLoop();
}
