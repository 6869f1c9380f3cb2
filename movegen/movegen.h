// Move generators that are legal by construction, writing into fixed per-ply
// move lists: captures with queen promotions, quiet moves with
// under-promotions and castling, and check evasions.
#pragma once

#include "attacks/attacks.h"

constexpr int maxPly = 64;
constexpr int maxMoves = 256;

// List p belongs to search ply p; perft uses the lists from the top down.
inline Move plyMoves[maxPly][maxMoves];
inline int plyMoveCount[maxPly];

// Appends base OR (t << 6) for every t of targets, lowest first, with the
// captured kind in bits 19-21 when withCapture is set (4 for an empty square).
void emitMoves(int base, Bitboard targets, Move* list, int* count, int withCapture);
// Appends promotions per target: queen (when withQueen), knight, rook, bishop.
void emitPromotions(Square from, Color colour, Bitboard targets, Move* list, int* count,
                    int withCapture, int withQueen);
// As emitMoves, skipping targets attacked by the opponent of side.
void emitKingMoves(int base, Bitboard targets, Move* list, int* count, Color side, int withCapture);

// Every legal capture and every queen promotion of a side not in check.
int genCaptures(Color side, Square k, Bitboard pinned, Move* list, int* count);
// Every legal non-capture that is not a queen promotion, castling included,
// plus every under-promotion, of a side not in check.
int genQuietMoves(Color side, Square k, Bitboard pinned, Move* list, int* count);
// Every legal move of a side in check; the number of checkers when two or more, else 1.
int genEvasions(Bitboard checkers, Bitboard free, Color side, Square k, Move* list, int* count);

// Fills plyMoves[ply]: evasions in check, otherwise the wanted groups.
int genMoves(Bitboard checkers, Color side, int ply, int wantCaptures, int wantQuiet);
