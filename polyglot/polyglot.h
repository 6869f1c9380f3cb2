// SPDX-License-Identifier: GPL-3.0-or-later
// Opening books in the Polyglot format: a file of 16-byte entries (key, move,
// weight, learn; every field big-endian) sorted by the key of the position.
// While no book file is set, every entry point returns at once.
#pragma once

#include <cstdint>
#include <string>

#include "search/search.h"

constexpr int polyglotRandomCount = 781;
constexpr int polyglotCastleOffset = 768;
constexpr int polyglotEnPassantOffset = 772;
constexpr int polyglotTurnOffset = 780;
extern const uint64_t polyglotRandoms[polyglotRandomCount];

// The key of the position on the board as the format defines it: pieces,
// castling rights, the en-passant file only when a pawn of the side to move
// stands beside the pawn that has just made its double step, and White to move.
uint64_t polyglotKey();

// Makes the file at path the book (the empty path: no book). 1 when it can be
// used; else 0 with the reason in error, and no book is set.
int setPolyglotBook(const std::string& path, std::string& error);
// The file of the book in use, or the empty text.
const std::string& polyglotBookPath();
// A new game: the book is asked again after it has missed a position.
void polyglotNewGame();

// The legal move among the count in legal that an entry's move word names
// (castling written as the king taking its own rook, e1h1 for e1g1, also in
// Chess960), or 0.
Move polyglotMove(uint16_t word, const Move* legal, int count);
// The index of the weight that a draw r, 0 <= r < the sum of the count weights,
// lands on: each index takes as many values of r as its weight.
int weightedChoice(const uint16_t* weights, int count, uint32_t r);

// polyglotBookMove, which the search calls, is declared in search/search.h.
