// SPDX-License-Identifier: GPL-3.0-or-later
// The network's inputs: one per colour, kind and square, seen from each side.
#include "nnue/layers.h"

namespace {

void add(FeatureChange& c, Color colour, PieceKind kind, Square s) {
    int* f = c.added[c.addedCount++];
    f[0] = colour, f[1] = networkKind[kind], f[2] = s;
}

void remove(FeatureChange& c, Color colour, PieceKind kind, Square s) {
    int* f = c.removed[c.removedCount++];
    f[0] = colour, f[1] = networkKind[kind], f[2] = s;
}

} // namespace

// Follows toggleMove: the piece leaves from and lands on to (promoted on the
// last rank), a capture takes the piece on to (beside it en passant), and
// castling moves the rook too; Chess960 castling is the king taking its own
// rook, both landing on their castled squares.
FeatureChange moveChange(Move move) {
    FeatureChange c;
    c.addedCount = c.removedCount = 0;
    const Square from = moveFrom(move);
    const Square to = moveTo(move);
    const PieceKind piece = movePiece(move);
    const PieceKind captured = moveCaptured(move);
    const Color colour = moveColor(move);

    if (piece == king && movePromotion(move) != noPiece) {
        const Square back = from & 0x38;
        const bool kingSide = to > from;
        remove(c, colour, king, from);
        remove(c, colour, rook, to);
        add(c, colour, king, back + (kingSide ? 6 : 2));
        add(c, colour, rook, back + (kingSide ? 5 : 3));
        return c;
    }

    remove(c, colour, piece, from);
    PieceKind landing = piece;
    if (piece == pawn && ((from ^ to) & 8) != 0 && ((to & 0x38) == 0 || (to & 0x38) == 0x38))
        landing = movePromotion(move);
    add(c, colour, landing, to);

    if (captured == enPassantPawn)
        remove(c, colour ^ 1, pawn, (to & 7) | (from & 0x38));
    else if (captured != noPiece)
        remove(c, colour ^ 1, captured, to);

    if (piece == king && ((from ^ to) & 3) == 2) {
        const Square rookFrom = (to & 4) != 0 ? to + 1 : to - 2;
        const Square rookTo = (to & 4) != 0 ? to - 1 : to + 1;
        remove(c, colour, rook, rookFrom);
        add(c, colour, rook, rookTo);
    }
    return c;
}

void computeSums(NetworkSums& out) {
    const int16_t* weights = network->inputWeights;
    const int hidden = network->hidden;
    for (Color p = White; p <= Black; ++p) {
        const int16_t* rows[64];
        int count = 0;
        for (Color c = White; c <= Black; ++c)
            for (Bitboard set = board.colorBoards[c]; set;) {
                const Square s = popLowest(set);
                const int kind = networkKind[pieceKindAt(s)];
                rows[count++] = weights + featureIndex(p, c, kind, s) * hidden;
            }
        networkLayers.updateRows(network->inputBias, rows, count, nullptr, 0, out.sums[p]);
    }
}
