// SPDX-License-Identifier: GPL-3.0-or-later
#include "movegen/generate.h"

// Builds the castling move with the rook on r, or 0 if castleChess960 writes none; pins are not
// tested here, so the rook must be unpinned.
Move chess960CastlingMove(Color side, Square r) {
    generation::NodeSets n;
    generation::fillNodeSets(n, side, board.kingSquare[side], 0);
    Move m = 0;
    generation::MoveWriter writer{&m};
    generation::castleChess960(n, r, writer);
    return m;
}
