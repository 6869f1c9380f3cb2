// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include "notation/notation.h"
#include "polyglot/polyglot.h"
#include "protocol/protocol.h"
#include "strength/strength.h"

// Start-up, once per process: a second call does nothing, so test suites may
// call it freely without reloading the book over a game they set up.
void initializeEngine() {
    static int initialized = 0;
    if (initialized) return;
    initialized = 1;
    setbuf(stdout, nullptr);
    setbuf(stdin, nullptr);
    signal(SIGINT, SIG_IGN);
    // Fresh pages are zero: the tables are not written again, which would
    // touch every page and cost most of the start-up time.
    resizeHashTables(startupHashMegabytes);
    buildTables();
    loadBook();
}

void applyCommandLine(int argc, char** argv) {
    int elo = 0;
    if (argc >= 3 && strcmp(argv[1], "--elo") == 0 && readInt(argv[2], elo) != nullptr) {
        const int used = setStrengthRating(elo);
        if (used != elo)
            fprintf(stderr, "marbeval: --elo %d is out of range %d to %d, %d used\n", elo,
                    minStrengthElo, maxStrengthElo, used);
        argc -= 2;
        argv += 2;
    }
    if (argc < 2 || strncmp(argv[1], "-sd", 3) != 0) return;
    clockCentis = 99999999;
    if (argc >= 3) readInt(argv[2], maxDepth);
    if (argc >= 4) {
        setupBoardText(argv[3]);
        engineSide = noSide;
    }
}

int mainLoop() {
    pendingLine[0] = 0;
    int last = resultNone;
    for (;;) {
        if (analysisMode) analyzeIfDue();
        if (engineSide == board.sideToMove) {
            last = thinkAndPlay(maxDepth, clockCentis);
        } else if (last == resultDone && ponderEnabled && engineSide != noSide && !bookEnabled) {
            last = startPondering(board.sideToMove);
        }
        if (ponderEnabled && !bookEnabled && last == resultDone && engineSide != noSide) continue;

        last = readAndExecute(board.sideToMove);
        if (last == resultQuit) return 0;
        if (last == resultUci) return uciLoop();
        actOnLineResult(last);
    }
}

void actOnLineResult(int result) {
    if (result == resultNew) {
        loadBook();
        polyglotNewGame();
        positionRejected = 0;
    } else if (result == resultRemove) {
        // Only a pair of plies keeps the same side to move; a single recorded
        // ply is left alone.
        if (board.recordedPlies >= 2) {
            takeBack();
            takeBack();
        }
    } else if (result > 0) {
        engineSide = noSide;
    }
}

int64_t currentMillis() {
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}
