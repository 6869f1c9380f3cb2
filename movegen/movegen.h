// SPDX-License-Identifier: GPL-3.0-or-later
// Move generators that are legal by construction, writing into fixed per-ply
// move lists: captures with queen promotions, quiet moves with
// under-promotions and castling, and check evasions.
#pragma once

#include "attacks/attacks.h"

constexpr int maxPly = 64;
constexpr int maxMoves = 256;

// The move lists, one set per thread. List p belongs to search ply p; perft
// uses the lists from the top down.
struct MoveLists {
    Move plyMoves[maxPly][maxMoves];
    int plyMoveCount[maxPly];
};
inline thread_local MoveLists moveLists;

// Relative ranks of the side to move: the seventh (promotion) rank and the
// second (double-step) rank.
inline constexpr Bitboard seventhRank[2] = {0x00ff000000000000ull, 0x000000000000ff00ull};
inline constexpr Bitboard secondRank[2] = {0x000000000000ff00ull, 0x00ff000000000000ull};

// Moving-kind and promotion fields of the move word, ready to OR into a base.
constexpr int kindShift = 15;
constexpr int promotionShift = 12;
constexpr int colorShift = 18;
constexpr int capturedShift = 19;

// The emit routines (emitMoves, emitPromotions, emitKingMoves) and the
// generators' bodies are inline in movegen/generate.h, which only this
// subsystem includes.

// Every legal capture and every queen promotion of a side not in check.
int genCaptures(Color side, Square k, Bitboard pinned, Move* list, int* count);
// Every legal non-capture that is not a queen promotion, castling included,
// plus every under-promotion, of a side not in check.
int genQuietMoves(Color side, Square k, Bitboard pinned, Move* list, int* count);
// Every legal move of a side in check; the number of checkers when two or more, else 1.
int genEvasions(Bitboard checkers, Bitboard free, Color side, Square k, Move* list, int* count);

// The Chess960 castling move of a side not in check with its rook on r, when
// a right names that rook and the king on its start square, the squares
// between are empty and none the king crosses is attacked; else 0.
Move chess960CastlingMove(Color side, Square r);

// Fills plyMoves[ply]: evasions in check, otherwise the wanted groups.
int genMoves(Bitboard checkers, Color side, int ply, int wantCaptures, int wantQuiet);
// The number of legal moves of side, the plyMoveCount that genMoves with both
// groups leaves, counted from the target sets without writing any list.
int countMoves(Bitboard checkers, Color side);
// The leaves of the legal move tree of depth 1 to 63 below the current
// position: each level generates into list 63 - depth (depth 1 fills list 62)
// and the last level is counted from the target sets, never made. Levels of
// depth 4 or more first call stop, when given; once it returns true the count
// takes every move back and returns 0.
unsigned long long countLeafNodes(Color side, int depth, bool (*stop)());
