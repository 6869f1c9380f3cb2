#include "protocol/protocol.h"

int playGameMove(Move) { return 0; }
