#include "search/search.h"

void clearHashTables() {}
