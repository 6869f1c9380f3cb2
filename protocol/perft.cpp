#include "protocol/protocol.h"

unsigned long long perftCount(Color, int, int) { return 0; }
