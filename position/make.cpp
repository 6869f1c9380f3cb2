// SPDX-License-Identifier: GPL-3.0-or-later
#include "position/position.h"

int takeBack() {
    if (board.recordedPlies <= 0) return 0;
    board.sideToMove ^= 1;
    retractMove(historyMove(board.gameHistory[(board.moveCounter - 1) & plyIndexMask]),
                board.sideToMove);
    --board.recordedPlies;
    return 1;
}

// The plain king move onto the rook is taken out again, then king and rook
// each XOR their start and target squares in; a square that is both one's
// start and the other's target (or a piece that stays) cancels out.
void toggleChess960Castling(Square kingFrom, Square rookFrom, Color colour) {
    const int side = 512 * colour;
    const Square back = kingFrom & 0x38;
    const bool kingSide = rookFrom > kingFrom;
    const Square kingTo = back + (kingSide ? 6 : 2);
    const Square rookTo = back + (kingSide ? 5 : 3);
    const Bitboard plain = squareBit[kingFrom] | squareBit[rookFrom];
    const Bitboard kingPath = squareBit[kingFrom] ^ squareBit[kingTo];
    const Bitboard rookPath = squareBit[rookFrom] ^ squareBit[rookTo];
    board.colorBoards[colour] ^= plain ^ kingPath ^ rookPath;
    board.pieceBoards[king] ^= plain ^ kingPath;
    board.pieceBoards[rook] ^= rookPath;
    // The king's key on kingFrom is XORed twice, out and in, and left alone.
    board.pieceKey ^=
        zobristKeys[rookFrom + 64 * king + side] ^ zobristKeys[kingTo + 64 * king + side] ^
        zobristKeys[rookFrom + 64 * rook + side] ^ zobristKeys[rookTo + 64 * rook + side];
    board.kingSquare[colour] = board.kingSquare[colour] == kingFrom ? kingTo : kingFrom;
}
