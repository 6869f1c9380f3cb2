// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and printing move text, and the opening book read from the engine's
// own game records.
#pragma once

#include "search/search.h"

// The legal move of side that text names (0 if none, -1 if no move text); with
// expected set, expected if the text names it, else 0 or -1. May rewrite the
// first four bytes of text (castling words).
int readMoveText(char* text, Color side, Move expected);
// printMove and printPrincipalLine, which the search calls, are declared in
// search/search.h; so is pickBookMove.

inline constexpr const char* bookFileName = "marbevalbook.pgn";
// The loader reads the file in pieces of at most this many characters, the
// newline included; a longer line arrives as several lines.
constexpr int bookReadLimit = 254;
constexpr int bookGames = 1024;
constexpr int bookPlies = 32;
// The side of a book game that is not in use (not the engine's, or dropped).
constexpr int bookGameUnused = 2;

// The colour that a tag line gives the engine in the next book game: Black or
// White when the tag's value starts with a double quote and the first seven
// letters of the engine's name ("[Black" tags give Black), else -1.
int bookTagColor(const char* line);
// Rebuilds the book from the file in the working directory and sets up the
// start position with the engine playing Black at depth 32.
void loadBook();
// Drops every book game that no longer follows the game once played has
// brought it to ply index p: its move at p - 1 differs, or it has no move at p.
void followBookGames(Move played, int p);

// Read-only views of the book: a game's move at a ply (0 where its line ends,
// -1 for a word that was not move text), the engine's side in it (or
// bookGameUnused), and the number of games in use per side.
Move bookGameMove(int game, int ply);
int bookGameSide(int game);
int bookGamesOfSide(Color side);
