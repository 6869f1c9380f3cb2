// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/protocol.h"

int main(int argc, char** argv) {
    const int answered = answerCommandLine(argc, argv);
    if (answered >= 0) return answered;
    initializeEngine();
    applyCommandLine(argc, argv);
    return mainLoop();
}
