#include "position/position.h"

uint32_t nextRandom() { return 0; }
void fillZobristKeys() {}
int setupPosition(const char*) { return 0; }
