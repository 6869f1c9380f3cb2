/*
 * Constant forms of the five queries: each ignores its arguments and returns 0.
 */
#include "attacks/attacks.h"

int isSquareAttacked(Square, Color) { return 0; }
Bitboard attackingPieces(Square, Color) { return 0; }
Bitboard attackersOfSquare(Square, Color) { return 0; }
Bitboard pinnedMask(Square, Color) { return 0; }
int lineKind(Square, Square) { return 0; }
