#include "search/search.h"

int quiescenceSearch(Bitboard, Color side, int, int, int) { return staticScore(side); }
