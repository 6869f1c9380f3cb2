// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstring>

#include "attacks/attacks.h"

namespace {

constexpr int kingSteps[8] = {-9, -1, 7, 8, 9, 1, -7, -8};
constexpr int knightJumps[8] = {-17, -10, 6, 15, 17, 10, -6, -15};
// Indexed by ranks counted from the pawn's own side: square 28 (e4) gives 8 for White (index 3)
// and 16 for Black (7 - 3 = 4).
constexpr int pawnRankValues[8] = {0, 0, 1, 8, 16, 32, 64, 128};

// Each mask includes its own square. The file tests look at the square landed on: 7 (h1) + 9 is 16
// (a3), so file 0 ends that walk.
void buildDiagonalMasks() {
    for (Square s = 0; s < 64; ++s) {
        Bitboard diag = squareBit[s];
        for (Square t = s + 9; t <= 63 && (t & 7) != 0; t += 9) diag |= squareBit[t];
        for (Square t = s - 9; t >= 0 && (t & 7) != 7; t -= 9) diag |= squareBit[t];
        diagMask[s] = diag;
        Bitboard anti = squareBit[s];
        for (Square t = s + 7; t <= 63 && (t & 7) != 7; t += 7) anti |= squareBit[t];
        for (Square t = s - 7; t >= 0 && (t & 7) != 0; t -= 7) anti |= squareBit[t];
        antiDiagMask[s] = anti;
    }
}

void buildCastleKeepMask() {
    for (int& keep : castleKeepMask) keep = 0x3ff;
    // Each XOR clears one right from the set bits on a rook's corner; other squares keep 0x3ff
    // here.
    castleKeepMask[0] ^= whiteQueenSide;
    castleKeepMask[7] ^= whiteKingSide;
    castleKeepMask[56] ^= blackQueenSide;
    castleKeepMask[63] ^= blackKingSide;
}

} // namespace

// Only ORs bits in, so the table must be zeroed beforehand.
void fillLeaperTable(Bitboard table[64], const int offsets[8]) {
    for (Square s = 0; s < 64; ++s) {
        for (int k = 0; k < 8; ++k) {
            Square t = s + offsets[k];
            int df = (t & 7) - (s & 7);
            // The file distance rejects wrapped steps: h1 + 1 is a2, where df is -7 and 49 > 4.
            if (t >= 0 && t <= 63 && df * df <= 4) table[s] |= squareBit[t];
        }
    }
}

void fillPawnTables(Color c) {
    for (Square s = 0; s < 64; ++s) {
        int f = s & 7;
        int r = s >> 3;
        pawnRankBonus[c][s] = pawnRankValues[c == White ? r : 7 - r];
        for (Square t = 0; t < 64; ++t) {
            int df = (t & 7) - f;
            if (df * df > 1) continue;
            int dr = (t >> 3) - r;
            bool ahead = c == White ? dr > 0 : dr < 0;
            if (ahead) {
                // Own and neighbouring files up to the last rank: 12 squares for White on e4.
                passedPawnMask[c][s] |= squareBit[t];
                if (df == 0) frontFileMask[c][s] |= squareBit[t];
            } else if (df != 0 && dr * dr <= 1) {
                // Neighbouring files, level or one rank behind: d4, f4, d3 and f3 for White on e4.
                pawnSupportMask[c][s] |= squareBit[t];
            }
        }
        Square step = c == White ? s + 8 : s - 8;
        // On the last rank the step and capture entries stay zero, though the masks above are
        // already filled.
        if (step < 0 || step > 63) continue;
        pawnStepTable[c][s] |= squareBit[step];
        // The capture towards file a lies on the h1-a8 diagonal for White and on
        // the a1-h8 diagonal for Black; towards file h the other way round.
        auto addCapture = [&](Square t, bool alongDiagonal) {
            pawnAttackTable[c][s] |= squareBit[t];
            (alongDiagonal ? pawnDiagCaptureTable : pawnAntiDiagCaptureTable)[c][s] |= squareBit[t];
        };
        // The edge-file tests stop wraps: a4 (24) + 7 would be h4 (31).
        if (f != 0) addCapture(c == White ? s + 7 : s - 9, c == Black);
        if (f != 7) addCapture(c == White ? s + 9 : s - 7, c == White);
    }
}

void buildAttackTables() {
    // The pawn and leaper fillers accumulate with OR, so clearing first keeps a repeated call from
    // mixing in old bits.
    std::memset(pawnStepTable, 0, sizeof pawnStepTable);
    std::memset(pawnCaptureRows, 0, sizeof pawnCaptureRows);
    std::memset(passedPawnMask, 0, sizeof passedPawnMask);
    std::memset(frontFileMask, 0, sizeof frontFileMask);
    std::memset(pawnRankBonus, 0, sizeof pawnRankBonus);
    std::memset(pawnSupportMask, 0, sizeof pawnSupportMask);
    // Must precede the diagonal sliding fills, whose index functions read these masks.
    buildDiagonalMasks();
    buildCastleKeepMask();
    std::memset(knightJumpTable, 0, sizeof knightJumpTable);
    std::memset(kingStepTable, 0, sizeof kingStepTable);
    std::memset(slidingTable, 0, sizeof slidingTable);
    fillSlidingTable(rankLine, rankRay, rankIndex);
    fillSlidingTable(fileLine, fileRay, fileIndex);
    fillSlidingTable(diagLine, diagRay, diagIndex);
    fillSlidingTable(antiDiagLine, antiDiagRay, antiDiagIndex);
    fillLeaperTable(knightJumpTable, knightJumps);
    fillLeaperTable(kingStepTable, kingSteps);
    fillPawnTables(White);
    fillPawnTables(Black);
}
