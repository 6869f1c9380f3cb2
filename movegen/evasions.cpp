#include "movegen/movegen.h"

int genEvasions(Bitboard, Bitboard, Color, Square, Move*, int*) { return 1; }
