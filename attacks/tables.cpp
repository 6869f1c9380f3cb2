#include "attacks/attacks.h"

void fillLeaperTable(Bitboard[64], const int[8]) {}
void fillPawnTables(Color) {}
void buildAttackTables() {}
