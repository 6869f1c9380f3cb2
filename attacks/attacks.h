// SPDX-License-Identifier: GPL-3.0-or-later
// Precomputed attack tables: sliding attacks looked up by folded occupancy
// indices (no multiplication), with an x-ray half naming the piece behind the
// first blocker; knight, king, pawn and mask tables; and the attack queries.
#pragma once

#include "position/position.h"

// Line directions of the sliding table.
constexpr int rankLine = 0;
constexpr int fileLine = 1;
constexpr int diagLine = 2;     // a1-h8 direction
constexpr int antiDiagLine = 3; // h1-a8 direction

// lineKind flags: a rook or queen moves along 8 and 16, a bishop or queen along 32 and 64.
constexpr int rankKind = 8;
constexpr int fileKind = 16;
constexpr int diagKind = 32;
constexpr int antiDiagKind = 64;

inline Bitboard diagMask[64];
inline Bitboard antiDiagMask[64];

// One array of 65536 entries: [half][direction][square][index], half 0 the
// attack sets (rayTable), half 1 the second blockers (xrayTable).
constexpr int slidingIndexSpan = 128;
constexpr int slidingDirectionSpan = 64 * slidingIndexSpan;
constexpr int slidingHalfSpan = 4 * slidingDirectionSpan;
inline Bitboard slidingTable[2 * slidingHalfSpan];
inline Bitboard* const rayTable = slidingTable;
inline Bitboard* const xrayTable = slidingTable + slidingHalfSpan;

// Where the entries of square s along a direction begin, within a half.
inline int slidingBase(int direction, Square s) {
    assert(direction >= rankLine && direction <= antiDiagLine && onBoard(s));
    return direction * slidingDirectionSpan + s * slidingIndexSpan;
}

// Occupancy indices 0..126 (bit 0 clear) of the six inner squares of a line.
inline int rankIndex(Bitboard occ, Square s) {
    return static_cast<int>((occ >> (s & 0x38)) & 0x7e);
}
inline int fileIndex(Bitboard occ, Square s) {
    Bitboard x = occ >> (s & 7);
    uint32_t a =
        (static_cast<uint32_t>(x) & 0x01010101u) | (static_cast<uint32_t>(x >> 31) & 0x02020202u);
    uint32_t b = (a >> 14) | (a & 0x303u);
    return static_cast<int>(((b >> 4) & 0x70u) | (b & 0x0eu));
}
inline int diagIndex(Bitboard occ, Square s) { return foldByteIndex(occ & diagMask[s]); }
inline int antiDiagIndex(Bitboard occ, Square s) { return foldByteIndex(occ & antiDiagMask[s]); }

// Attack sets: the empty squares along the line plus the first occupied square
// in each direction, of either colour.
inline Bitboard rankAttacks(Square s, Bitboard occ) {
    return slidingTable[slidingBase(rankLine, s) + rankIndex(occ, s)];
}
inline Bitboard fileAttacks(Square s, Bitboard occ) {
    return slidingTable[slidingBase(fileLine, s) + fileIndex(occ, s)];
}
inline Bitboard diagAttacks(Square s, Bitboard occ) {
    return slidingTable[slidingBase(diagLine, s) + diagIndex(occ, s)];
}
inline Bitboard antiDiagAttacks(Square s, Bitboard occ) {
    return slidingTable[slidingBase(antiDiagLine, s) + antiDiagIndex(occ, s)];
}
inline Bitboard rookAttacks(Square s, Bitboard occ) {
    return rankAttacks(s, occ) | fileAttacks(s, occ);
}
inline Bitboard bishopAttacks(Square s, Bitboard occ) {
    return diagAttacks(s, occ) | antiDiagAttacks(s, occ);
}
inline Bitboard queenAttacks(Square s, Bitboard occ) {
    return rookAttacks(s, occ) | bishopAttacks(s, occ);
}

// The second occupied square in each direction (line ends count as occupied).
inline Bitboard rankXray(Square s, Bitboard occ) {
    return slidingTable[slidingHalfSpan + slidingBase(rankLine, s) + rankIndex(occ, s)];
}
inline Bitboard fileXray(Square s, Bitboard occ) {
    return slidingTable[slidingHalfSpan + slidingBase(fileLine, s) + fileIndex(occ, s)];
}
inline Bitboard diagXray(Square s, Bitboard occ) {
    return slidingTable[slidingHalfSpan + slidingBase(diagLine, s) + diagIndex(occ, s)];
}
inline Bitboard antiDiagXray(Square s, Bitboard occ) {
    return slidingTable[slidingHalfSpan + slidingBase(antiDiagLine, s) + antiDiagIndex(occ, s)];
}

// Ray builders: walk outwards from s along the line; mode 0 or 1 gives the free
// squares, 2 the first blockers, 3 the second blockers.
Bitboard rankRay(Square s, Bitboard occ, int mode);
Bitboard fileRay(Square s, Bitboard occ, int mode);
Bitboard diagRay(Square s, Bitboard occ, int mode);
Bitboard antiDiagRay(Square s, Bitboard occ, int mode);

// The subset of lineMask keeping its k-th lowest square when bit k of selector is set.
Bitboard occupancySubset(int n, int selector, Bitboard lineMask);
void fillSlidingTable(int direction, Bitboard (*ray)(Square, Bitboard, int),
                      int (*index)(Bitboard, Square));

// Leaper, pawn and mask tables.
inline Bitboard knightJumpTable[64];
inline Bitboard kingStepTable[64];
inline Bitboard pawnStepTable[2][64];
// Rows 0-1 pawnAttackTable, 2-3 pawnDiagCaptureTable, 4-5 pawnAntiDiagCaptureTable.
inline Bitboard pawnCaptureRows[6][64];
inline Bitboard (*const pawnAttackTable)[64] = pawnCaptureRows;
inline Bitboard (*const pawnDiagCaptureTable)[64] = pawnCaptureRows + 2;
inline Bitboard (*const pawnAntiDiagCaptureTable)[64] = pawnCaptureRows + 4;
inline Bitboard passedPawnMask[2][64];
inline Bitboard frontFileMask[2][64];
// castleKeepMask[64] is declared in position/position.h, beside the move maker.

// Evaluation tables filled by the per-colour pawn pass.
inline int pawnRankBonus[2][64];
inline Bitboard pawnSupportMask[2][64];

void fillLeaperTable(Bitboard table[64], const int offsets[8]);
void fillPawnTables(Color c);

// Builds squareBit-dependent tables in start-up order: pawn tables zeroed,
// diagonal masks, castleKeepMask, the sliding table, knight and king tables,
// then the pawn tables for White and Black.
void buildAttackTables();

// Attack queries, on the full board as it stands. c is a colour, e = c ^ 1.

// 1 if a piece of e attacks s, whatever stands on s. Cheapest tests first.
inline int isSquareAttacked(Square s, Color c) {
    assert(onBoard(s));
    Bitboard occ = board.colorBoards[White] | board.colorBoards[Black];
    Bitboard enemy = board.colorBoards[c ^ 1];
    if (enemy & board.pieceBoards[pawn] & pawnAttackTable[c][s]) return 1;
    if (enemy & board.pieceBoards[knight] & knightJumpTable[s]) return 1;
    if (enemy & board.pieceBoards[king] & kingStepTable[s]) return 1;
    Bitboard straight = enemy & (board.pieceBoards[rook] | board.pieceBoards[queen]);
    if (straight & rankAttacks(s, occ)) return 1;
    if (straight & fileAttacks(s, occ)) return 1;
    Bitboard diagonal = enemy & (board.pieceBoards[bishop] | board.pieceBoards[queen]);
    if (diagonal & diagAttacks(s, occ)) return 1;
    return (diagonal & antiDiagAttacks(s, occ)) != 0;
}

// Knights, bishops, rooks and queens of e that attack s (no pawns, no king).
inline Bitboard attackingPieces(Square s, Color c) {
    assert(onBoard(s));
    Bitboard occ = board.colorBoards[White] | board.colorBoards[Black];
    Bitboard enemy = board.colorBoards[c ^ 1];
    return (enemy & board.pieceBoards[knight] & knightJumpTable[s]) |
           (enemy & (board.pieceBoards[rook] | board.pieceBoards[queen]) & rookAttacks(s, occ)) |
           (enemy & (board.pieceBoards[bishop] | board.pieceBoards[queen]) & bishopAttacks(s, occ));
}

// attackingPieces plus the pawns of e that attack s (never the king). On a
// king's square with c its colour, these are the checkers.
inline Bitboard attackersOfSquare(Square s, Color c) {
    return attackingPieces(s, c) |
           (board.colorBoards[c ^ 1] & board.pieceBoards[pawn] & pawnAttackTable[c][s]);
}

// Pieces of e standing alone between s and a slider of c moving along that
// line. With s = kingSquare[side] and c = side ^ 1: side's pinned pieces.
// The x-ray half names the c sliders second from s; the piece between is the
// first piece seen from both ends.
inline Bitboard pinnedMask(Square s, Color c) {
    assert(onBoard(s));
    Bitboard occ = board.colorBoards[White] | board.colorBoards[Black];
    Bitboard sliders = board.colorBoards[c];
    Bitboard pinnable = board.colorBoards[c ^ 1];
    Bitboard result = 0;
    Bitboard pinners = sliders & (board.pieceBoards[rook] | board.pieceBoards[queen]) &
                       (rankXray(s, occ) | fileXray(s, occ));
    if (pinners != 0) {
        Bitboard near = pinnable & (rankAttacks(s, occ) | fileAttacks(s, occ));
        while (pinners != 0) {
            Square p = popLowest(pinners);
            result |= (rankAttacks(p, occ) | fileAttacks(p, occ)) & near;
        }
    }
    pinners = sliders & (board.pieceBoards[bishop] | board.pieceBoards[queen]) &
              (diagXray(s, occ) | antiDiagXray(s, occ));
    if (pinners != 0) {
        Bitboard near = pinnable & (diagAttacks(s, occ) | antiDiagAttacks(s, occ));
        while (pinners != 0) {
            Square p = popLowest(pinners);
            result |= (diagAttacks(p, occ) | antiDiagAttacks(p, occ)) & near;
        }
    }
    return result;
}

// For two different squares on a common line: 8 rank, 16 file, 32 a1-h8
// diagonal, 64 h1-a8 diagonal. lineKind(c1, h6) = 32, lineKind(h1, a8) = 64.
inline int lineKind(Square a, Square b) {
    assert(onBoard(a) && onBoard(b) && a != b);
    int df = (b & 7) - (a & 7);
    int dr = (b >> 3) - (a >> 3);
    if (dr == 0) return rankKind;
    if (df == 0) return fileKind;
    return (df > 0) == (dr > 0) ? diagKind : antiDiagKind;
}

// Pieces giving check to side's king.
inline Bitboard checkersOf(Color side) { return attackersOfSquare(board.kingSquare[side], side); }
