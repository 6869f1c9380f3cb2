#include "movegen/movegen.h"

int genQuietMoves(Color, Square, Bitboard, Move*, int*) { return 0; }
