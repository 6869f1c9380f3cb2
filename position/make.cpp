#include "position/position.h"

int takeBack() {
    if (recordedPlies <= 0) return 0;
    sideToMove ^= 1;
    HistoryEntry entry = gameHistory[(moveCounter - 1) & plyIndexMask];
    toggleMove(historyMove(entry), sideToMove);
    moveCounter = historyCounter(entry);
    materialBalance = historyBalance(entry);
    positionFlags = historyFlags(entry);
    --recordedPlies;
    return 1;
}
