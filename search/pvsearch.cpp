#include "search/search.h"

int pvSearch(Bitboard, Color, int, int, int, int, int, int) { return 0; }
int repetitionState(uint64_t, int) { return 0; }
Move legalLineMove(Color, int) { return 0; }
