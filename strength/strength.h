// SPDX-License-Identifier: GPL-3.0-or-later
// Play at a chosen strength, for people. A rating turns into a level: how
// deep the engine looks, how many moves it weighs, how far below the best one
// a move it plays may score, and what share of its time it takes. Ratings
// above designedStrengthElo search with the learned network, up to the
// designed search with it at networkStrengthElo; above that the full-strength
// search deepens up to the full engine at maxStrengthElo. Off by default;
// while off the search is the full one.
#pragma once

#include <cstdint>

#include "search/search.h"

constexpr int minStrengthElo = 1350;
// The top of the ratings played with the designed evaluation.
constexpr int designedStrengthElo = 1950;
// The top of the ratings played with the designed search.
constexpr int networkStrengthElo = 2100;
constexpr int maxStrengthElo = 2300;
constexpr int defaultStrengthElo = 1500;

// The settings of UCI_LimitStrength and UCI_Elo (clamped to the range).
void setStrengthLimit(int on);
void setStrengthElo(int elo);
// xboard's "elo N" and the command line's "--elo N": 0 plays at full
// strength, another rating turns the limit on at it, clamped to the range.
// Returns the rating used, 0 when off.
int setStrengthRating(int elo);
// The rating played at, or 0 at full strength.
int strengthElo();
// Starts the move choice's random numbers from seed: the same seed, position
// and search give the same moves. Without a call they start from the clock.
void setStrengthSeed(uint64_t seed);

// What the engine does at one rating.
struct StrengthLevel {
    int depthTenths;  // iterations, in tenths: 25 is depth 2 or 3, each half the time
    int lines;        // root moves searched, each with its own line
    int tolerance;    // centipawns: a move that many below the best is e times rarer
    int timePermille; // of the time the full search may take
    int network;      // 1: searches with the learned network, whatever Use NNUE says
    int strong;       // 1: the full-strength search, whatever Strong Search says
};
// The depthTenths of the full search: no depth limit, no tolerance, no wait.
constexpr int fullDepthTenths = 10 * maxPly;
StrengthLevel strengthLevel(int elo);
