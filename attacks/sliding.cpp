// SPDX-License-Identifier: GPL-3.0-or-later
#include "attacks/attacks.h"

namespace {

// Walks from s by step while the square stays on the board and off the file
// where a wrapped step would land; returns the free squares (mode 0 or 1),
// the first blocker (mode 2) or the second blocker (any other mode).
Bitboard walkRay(Square s, Bitboard occ, int mode, int step, int wrapFile) {
    Bitboard free = 0;
    Bitboard first = 0;
    Bitboard second = 0;
    for (Square t = s + step; t >= 0 && t <= 63 && (t & 7) != wrapFile; t += step) {
        if ((occ & squareBit[t]) == 0) {
            if (first == 0) free |= squareBit[t];
        } else if (first == 0) {
            first = squareBit[t];
        } else {
            second = squareBit[t];
            break;
        }
    }
    if (mode <= 1) return free;
    return mode == 2 ? first : second;
}

constexpr int noWrap = -1;
constexpr int fileA = 0;
constexpr int fileH = 7;

} // namespace

Bitboard rankRay(Square s, Bitboard occ, int mode) {
    return walkRay(s, occ, mode, 1, fileA) | walkRay(s, occ, mode, -1, fileH);
}

Bitboard fileRay(Square s, Bitboard occ, int mode) {
    return walkRay(s, occ, mode, -8, noWrap) | walkRay(s, occ, mode, 8, noWrap);
}

Bitboard diagRay(Square s, Bitboard occ, int mode) {
    return walkRay(s, occ, mode, 9, fileA) | walkRay(s, occ, mode, -9, fileH);
}

Bitboard antiDiagRay(Square s, Bitboard occ, int mode) {
    return walkRay(s, occ, mode, -7, fileA) | walkRay(s, occ, mode, 7, fileH);
}

Bitboard occupancySubset(int n, int selector, Bitboard lineMask) {
    Bitboard subset = 0;
    for (int k = 0; k < n && lineMask != 0; ++k) {
        Square s = popLowest(lineMask);
        if ((selector >> k) & 1) subset |= squareBit[s];
    }
    return subset;
}

// Selectors run in ascending order and later writes win, so the x-ray entry
// kept for an index is the one with every unrepresented square occupied.
void fillSlidingTable(int direction, Bitboard (*ray)(Square, Bitboard, int),
                      int (*index)(Bitboard, Square)) {
    for (Square s = 0; s < 64; ++s) {
        Bitboard lineMask = ray(s, 0, 0) | squareBit[s];
        int n = bitCount(lineMask);
        int base = slidingBase(direction, s);
        for (int j = 0; j < (1 << n); ++j) {
            Bitboard occ = occupancySubset(n, j, lineMask);
            int i = index(occ, s);
            rayTable[base + i] = ray(s, occ, 1) | ray(s, occ, 2);
            xrayTable[base + i] = ray(s, occ, 3);
        }
    }
}
