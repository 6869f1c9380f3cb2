// SPDX-License-Identifier: GPL-3.0-or-later
#include "position/position.h"

int takeBack() {
    if (board.recordedPlies <= 0) return 0;
    // Flipped first because retractMove needs the colour that made the move.
    board.sideToMove ^= 1;
    // At ply index 0 the mask wraps to slot 1023.
    retractMove(historyMove(board.gameHistory[(board.moveCounter - 1) & plyIndexMask]),
                board.sideToMove);
    --board.recordedPlies;
    return 1;
}
