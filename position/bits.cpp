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

PieceKind pieceFromLetter(char c, Color& colour) {
    switch (c) {
    case 'P':
        colour = White;
        return pawn;
    case 'N':
        colour = White;
        return knight;
    case 'K':
        colour = White;
        return king;
    case 'B':
        colour = White;
        return bishop;
    case 'R':
        colour = White;
        return rook;
    case 'Q':
        colour = White;
        return queen;
    case '.':
        colour = White;
        return enPassantPawn;
    case 'p':
        colour = Black;
        return pawn;
    case 'n':
        colour = Black;
        return knight;
    case 'k':
        colour = Black;
        return king;
    case 'b':
        colour = Black;
        return bishop;
    case 'r':
        colour = Black;
        return rook;
    case 'q':
        colour = Black;
        return queen;
    default:
        return noPiece;
    }
}
