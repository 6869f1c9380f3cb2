// Program start-up, the main loop, the command interpreter, game moves with
// adjudication, and perft.
#pragma once

#include <cstdint>

#include "search/search.h"

// Result codes of the line-level routines.
constexpr int resultRemove = -4;
constexpr int resultNew = -3;
constexpr int resultQuit = -2;
constexpr int resultNone = -1;
constexpr int resultDone = 0;

inline constexpr const char* featureLine =
    "feature setboard=1 myname=\"Marbeval 5.3.2 QV\" colors=0 analyze=0 done=1\n";

// Builds every table in start-up order (streams and signals excluded).
void initializeEngine();
// Applies the "-sd [depth [fen]]" command line.
void applyCommandLine(int argc, char** argv);
// Runs the main loop until "quit" or the end of input; returns the exit status.
int mainLoop();

int64_t currentMillis();
int inputAvailable();

int handleCommand(char* line);
int readAndExecute(Color side);
int playInputMove(char* text, Color side, Move* moveOut);
int handleSearchInput();

int playGameMove(Move move);

// Counts the leaves of the legal move tree; listing prints one line per root move.
unsigned long long perftCount(Color side, int depth, int listing);
