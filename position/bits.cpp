// SPDX-License-Identifier: GPL-3.0-or-later
#include "position/position.h"

int lowestBitSlow(uint64_t x) {
    if (x == 0) return -1;
    int n = 0;
    while ((x & 1) == 0) {
        x >>= 1;
        ++n;
    }
    return n;
}

int bitCountSlow(uint64_t x) {
    int n = 0;
    while (x != 0) {
        x &= x - 1;
        ++n;
    }
    return n;
}

void buildBitTables() {
    for (int i = 0; i < 65536; ++i) lowBitTable[i] = static_cast<uint8_t>(lowestBitSlow(i));
    for (int i = 0; i < 65536; ++i) bitCountTable[i] = static_cast<uint8_t>(bitCountSlow(i));
}

void buildSquareBits() {
    for (int n = 0; n < 64; ++n) squareBit[n] = Bitboard{1} << n;
}

// Looks the letter up in pieceLetters: upper case (and ".") is White, the lower
// case of a real piece letter Black.
PieceKind pieceFromLetter(char c, Color& colour) {
    for (PieceKind kind = pawn; kind <= queen; ++kind) {
        if (c == pieceLetters[kind]) {
            colour = White;
            return kind;
        }
        if (kind != enPassantPawn && c == pieceLetters[kind] - 'A' + 'a') {
            colour = Black;
            return kind;
        }
    }
    return noPiece;
}
