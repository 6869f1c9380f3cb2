#include "position/position.h"

int takeBack() {
    if (recordedPlies <= 0) return 0;
    sideToMove ^= 1;
    retractMove(historyMove(gameHistory[(moveCounter - 1) & plyIndexMask]), sideToMove);
    --recordedPlies;
    return 1;
}
