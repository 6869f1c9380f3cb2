// Reading and printing move text, and the opening book read from the engine's
// own game records.
#pragma once

#include "search/search.h"

// The legal move of side that text names (0 if none, -1 if no move text); with
// expected set, expected if the text names it, else 0 or -1. May rewrite the
// first four bytes of text (castling words).
int readMoveText(char* text, Color side, Move expected);
void printMove(Move move);
void printPrincipalLine();

inline constexpr const char* bookFileName = "marbevalbook.pgn";
extern Move bookLines[1024][32];
extern int bookLineSide[1024];
extern int bookSideCount[2];
extern int bookEnabled;

// Rebuilds the book from the file in the working directory and sets up the
// start position with the engine playing Black at depth 32.
void loadBook();
