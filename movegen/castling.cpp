// SPDX-License-Identifier: GPL-3.0-or-later
#include "movegen/generate.h"

// The king and the rook are lifted off the board for the attack tests: an
// enemy slider behind the rook then sees the squares the rook uncovers.
Move chess960CastlingMove(Color side, Square r) {
    const Square k = board.kingSquare[side];
    for (int right = side; right < 4; right += 2) {
        const CastlingPath& path = castlingPaths[right];
        if (path.rookFrom != r || path.kingFrom != k) continue;
        if (!(board.positionFlags & (whiteKingSide << right))) continue;
        generation::NodeSets n;
        generation::fillNodeSets(n, side, k, 0);
        if (n.occ & path.mustBeEmpty) return 0;
        const Bitboard lifted = n.occ ^ squareBit[k] ^ squareBit[r];
        for (Bitboard b = path.kingPath; b; b &= b - 1)
            if (generation::attackedOn(n, lowestBit(b), lifted)) return 0;
        return static_cast<Move>(k | king << kindShift | side << colorShift | r << 6 |
                                 rook << promotionShift);
    }
    return 0;
}
