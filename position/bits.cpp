#include "position/position.h"

void buildBitTables() {}
void buildSquareBits() {}
int lowestBitSlow(uint64_t) { return -1; }
int bitCountSlow(uint64_t) { return 0; }
PieceKind pieceFromLetter(char, Color&) { return 0; }
