#include "movegen/movegen.h"

int genCaptures(Color, Square, Bitboard, Move*, int*) { return 0; }
