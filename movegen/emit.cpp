#include "movegen/movegen.h"

void emitMoves(int, Bitboard, Move*, int*, int) {}
void emitPromotions(Square, Color, Bitboard, Move*, int*, int, int) {}
void emitKingMoves(int, Bitboard, Move*, int*, Color, int) {}
int genMoves(Bitboard, Color, int ply, int, int) { return plyMoveCount[ply] = 0; }
