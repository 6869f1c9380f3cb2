#include "search/search.h"

int startPondering(Color) { return -1; }
