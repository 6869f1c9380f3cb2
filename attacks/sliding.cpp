#include "attacks/attacks.h"

Bitboard rankRay(Square, Bitboard, int) { return 0; }
Bitboard fileRay(Square, Bitboard, int) { return 0; }
Bitboard diagRay(Square, Bitboard, int) { return 0; }
Bitboard antiDiagRay(Square, Bitboard, int) { return 0; }
Bitboard occupancySubset(int, int, Bitboard) { return 0; }
void fillSlidingTable(int, Bitboard (*)(Square, Bitboard, int), int (*)(Bitboard, Square)) {}
