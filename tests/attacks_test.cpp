// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "attacks/attacks.h"
#include "eval/eval.h"
#include "tests/test_helpers.h"

namespace {

// Checks the attack tables and the board queries built on them in two ways: against hand-worked
// squares and against slow searches that use no tables. Expected sets are written as square names,
// which squares() turns into bitboards. Sliding lookups go through tableAttacks and tableXray, so
// one line number selects both the lookup and the matching direction in walkLine. The query tests
// fill the global board, either from a FEN or by writing its bitboards directly, and then compare
// attacks and pins. The tables must be built before a test reads them.
class AttacksTest : public ::testing::Test {
  protected:
    // GoogleTest runs this once before the first test of the suite, so the tests share one set of
    // tables.
    static void SetUpTestSuite() { buildTables(); }
};

using enginetest::sq;

// Squares written as text separated by spaces, e.g. "b1 c1".
Bitboard squares(const char* text) {
    Bitboard set = 0;
    for (const char* p = text; p[0] != '\0'; ++p) {
        // Digits and spaces fail the file test, so the loop can advance one character at a time.
        // Reading p[1] stays inside the text because p[0] is not the terminator. An empty text
        // gives the empty set.
        if (p[0] >= 'a' && p[0] <= 'h' && p[1] >= '1' && p[1] <= '8') set |= squareBit[sq(p)];
    }
    return set;
}

// Row order must match the line constants: rank, file, diagonal, antidiagonal. The ray walk uses
// the constant as a subscript here, and multiplies the step by -1 for the opposite direction.
constexpr int lineSteps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}}; // file and rank steps

// Plain ray walk along line d from s, both directions. Returns the attack set;
// xray receives the second blocker in each direction, with the squares the
// index does not represent (files a and h, or ranks 1 and 8 for files) counted
// as occupied.
Bitboard walkLine(int d, Square s, Bitboard occ, Bitboard& xray) {
    Bitboard attacks = 0;
    xray = 0;
    for (int sign = -1; sign <= 1; sign += 2) {
        int f = s & 7, r = s >> 3;
        int seen = 0;
        while (true) {
            // Stepping before the first test keeps s itself out of both sets, whether or not occ
            // contains it.
            f += sign * lineSteps[d][0];
            r += sign * lineSteps[d][1];
            if (f < 0 || f > 7 || r < 0 || r > 7) break;
            Square t = f + 8 * r;
            // Ranks and files count from 0 here, so 1 to 6 means ranks 2 to 7 on a file and files
            // b to g on the other lines.
            bool represented = d == fileLine ? (r >= 1 && r <= 6) : (f >= 1 && f <= 6);
            bool real = (occ & squareBit[t]) != 0;
            if (seen == 0) attacks |= squareBit[t];
            // This test must come before the one that sets seen, or the first blocker would also
            // count as the second. From a1 along the rank with only c1 occupied, c1 sets seen, d1
            // to g1 are passed over, and h1 becomes the x-ray square although it is empty.
            if (seen == 1 && (real || !represented)) {
                xray |= squareBit[t];
                break;
            }
            if (seen == 0 && (real || !represented)) seen = 1;
        }
    }
    return attacks;
}

Bitboard tableAttacks(int d, Square s, Bitboard occ) {
    // The default case serves the antidiagonal, the last of the four lines, so the loop over 0 to
    // 3 below reaches each lookup.
    switch (d) {
    case rankLine:
        return rankAttacks(s, occ);
    case fileLine:
        return fileAttacks(s, occ);
    case diagLine:
        return diagAttacks(s, occ);
    default:
        return antiDiagAttacks(s, occ);
    }
}

Bitboard tableXray(int d, Square s, Bitboard occ) {
    switch (d) {
    case rankLine:
        return rankXray(s, occ);
    case fileLine:
        return fileXray(s, occ);
    case diagLine:
        return diagXray(s, occ);
    default:
        return antiDiagXray(s, occ);
    }
}

TEST_F(AttacksTest, WorkedIndices) {
    // On a rank, the file number is the bit number: c1 gives 4 and e1 gives 16, together 20. The
    // end squares a1 and h1 are dropped, while the slider's own square e1 is counted.
    EXPECT_EQ(rankIndex(squares("a1 c1 e1 h1"), sq("e1")), 20);
    // By the bit order listed below, a2 sets bit 4, a4 bit 6 and a7 bit 3: 16 + 64 + 8 = 88. The
    // index must be the same from each square of the file.
    for (Square s = 0; s < 64; s += 8) EXPECT_EQ(fileIndex(squares("a2 a4 a7"), s), 88) << s;
    // Diagonals are indexed by file, as ranks are: b2 gives 2, d4 gives 8 and g7 gives 64, while
    // h8 is dropped.
    EXPECT_EQ(diagIndex(squares("b2 d4 g7 h8"), sq("d4")), 74);
    // fileIndex bit of each rank: 5, 3, 7, 2, 6, 4 for bits 1 to 6; ranks 1 and 8 dropped.
    const int rankOfBit[7] = {0, 5, 3, 7, 2, 6, 4};
    for (int bit = 1; bit <= 6; ++bit) {
        for (int file = 0; file < 8; ++file) {
            Bitboard occ = squareBit[file + 8 * (rankOfBit[bit] - 1)];
            // file + 24 is the square on rank 4 of that file, so a single piece must set the same
            // bit on each of the eight files.
            EXPECT_EQ(fileIndex(occ, file + 24), 1 << bit) << bit << " " << file;
        }
    }
    EXPECT_EQ(fileIndex(squares("c1 c8"), sq("c4")), 0);
    EXPECT_EQ(diagMask[sq("d4")], squares("a1 b2 c3 d4 e5 f6 g7 h8"));
    EXPECT_EQ(antiDiagMask[sq("d4")], squares("g1 f2 e3 d4 c5 b6 a7"));
    EXPECT_EQ(antiDiagMask[sq("a1")], squares("a1"));
    EXPECT_EQ(diagMask[sq("h1")], squares("h1"));
}

TEST_F(AttacksTest, WorkedSlidingEntries) {
    struct Case {
        int line;
        const char* from;
        const char* occupied;
        const char* attacks;
        const char* xray;
    } cases[] = {
        {rankLine, "a1", "c1", "b1 c1", "h1"},
        {rankLine, "a1", "c1 h1", "b1 c1", "h1"},
        {rankLine, "a1", "h1", "b1 c1 d1 e1 f1 g1 h1", ""},
        {rankLine, "a1", "c1 e1", "b1 c1", "e1"},
        {rankLine, "d1", "e1 g1", "a1 b1 c1 e1", "g1"},
        {rankLine, "d1", "b1 e1 g1", "b1 c1 e1", "a1 g1"},
        {rankLine, "d1", "h1", "a1 b1 c1 e1 f1 g1 h1", ""},
        {rankLine, "d1", "", "a1 b1 c1 e1 f1 g1 h1", ""},
        {rankLine, "e1", "e1 c1", "c1 d1 f1 g1 h1", "a1"},
        {rankLine, "e1", "c1", "c1 d1 f1 g1 h1", "a1"},
        {diagLine, "d4", "b2 g7 h8", "c3 b2 e5 f6 g7", "a1 h8"},
        {fileLine, "e1", "e4 e6", "e2 e3 e4", "e6"},
        {fileLine, "e8", "e7", "e7", "e1"},
        {antiDiagLine, "a1", "", "", ""},
        {antiDiagLine, "h8", "g7", "", ""},
        {antiDiagLine, "e4", "d5 c6 f3", "d5 f3", "c6 h1"},
    };
    for (const Case& c : cases) {
        Bitboard occ = squares(c.occupied);
        SCOPED_TRACE(std::string(c.from) + " with " + c.occupied);
        // The two e1 cases differ only in whether e1 itself is occupied and expect equal results,
        // so the slider's own bit must not change its entry.
        EXPECT_EQ(tableAttacks(c.line, sq(c.from), occ), squares(c.attacks));
        EXPECT_EQ(tableXray(c.line, sq(c.from), occ), squares(c.xray));
    }
    // The constant is the whole a-file. Joined with rank 1 and without a1, it leaves the 14
    // squares a rook reaches on an empty board.
    EXPECT_EQ(rookAttacks(sq("a1"), 0),
              (squares("a1 b1 c1 d1 e1 f1 g1 h1") | 0x0101010101010101ull) & ~squareBit[0]);
    // From d4 on an empty board there are 14 rook squares and 13 bishop squares.
    EXPECT_EQ(bitCount(queenAttacks(sq("d4"), 0)), 27);
    EXPECT_EQ(bishopAttacks(sq("a1"), 0), diagMask[0] & ~squareBit[0]);
}

// The table agrees with a plain ray walk for random occupancies on every square and line.
TEST_F(AttacksTest, TableAgreesWithRayWalk) {
    // The fixed seed makes a failure repeatable.
    std::mt19937_64 random(20240611);
    for (int round = 0; round < 400; ++round) {
        Bitboard occ = random();
        // The rounds cycle through four densities: about half the squares occupied, then a
        // quarter, an eighth and three quarters. Sparse boards exercise long rays, dense ones near
        // blockers.
        if (round % 4 == 1) occ &= random();
        if (round % 4 == 2) occ &= random() & random();
        if (round % 4 == 3) occ |= random();
        for (Square s = 0; s < 64; ++s) {
            for (int d = 0; d < 4; ++d) {
                Bitboard xray = 0;
                Bitboard attacks = walkLine(d, s, occ, xray);
                ASSERT_EQ(tableAttacks(d, s, occ), attacks) << d << " " << s << " " << occ;
                ASSERT_EQ(tableXray(d, s, occ), xray) << d << " " << s << " " << occ;
            }
        }
    }
    // The occupancy bits checked in WorkedIndices are bits 1 to 6, so bit 0 of an index stays
    // clear and the odd entries must remain zero.
    for (int i = 1; i < 65536; i += 2) ASSERT_EQ(slidingTable[i], 0u) << i;
}

TEST_F(AttacksTest, LeaperPawnAndMaskTables) {
    // The tables are read while this array is initialised. Edge squares show that nothing wraps to
    // the opposite file: a white pawn on a2 attacks only b3. Support covers the neighbouring files
    // on the pawn's own rank and the rank behind it, so e4 gives d3, f3, d4 and f4 for White.
    struct Case {
        const char* name;
        Bitboard actual;
        const char* expected;
    } cases[] = {
        {"knight a1", knightJumpTable[sq("a1")], "b3 c2"},
        {"knight h8", knightJumpTable[sq("h8")], "f7 g6"},
        {"knight d4", knightJumpTable[sq("d4")], "c2 e2 b3 f3 b5 f5 c6 e6"},
        {"knight h4", knightJumpTable[sq("h4")], "g2 f3 f5 g6"},
        {"king a1", kingStepTable[sq("a1")], "b1 a2 b2"},
        {"king h8", kingStepTable[sq("h8")], "g7 h7 g8"},
        {"king e4", kingStepTable[sq("e4")], "d3 e3 f3 d4 f4 d5 e5 f5"},
        {"king h5", kingStepTable[sq("h5")], "g4 h4 g5 g6 h6"},
        {"step white e2", pawnStepTable[White][sq("e2")], "e3"},
        {"step white e8", pawnStepTable[White][sq("e8")], ""},
        {"step black e1", pawnStepTable[Black][sq("e1")], ""},
        {"step black e7", pawnStepTable[Black][sq("e7")], "e6"},
        {"attack white a2", pawnAttackTable[White][sq("a2")], "b3"},
        {"attack white h7", pawnAttackTable[White][sq("h7")], "g8"},
        {"attack black e7", pawnAttackTable[Black][sq("e7")], "d6 f6"},
        {"attack white e1", pawnAttackTable[White][sq("e1")], "d2 f2"},
        {"attack white e8", pawnAttackTable[White][sq("e8")], ""},
        {"attack black e8", pawnAttackTable[Black][sq("e8")], "d7 f7"},
        {"attack black e1", pawnAttackTable[Black][sq("e1")], ""},
        {"diag white e4", pawnDiagCaptureTable[White][sq("e4")], "f5"},
        {"antidiag white e4", pawnAntiDiagCaptureTable[White][sq("e4")], "d5"},
        {"diag black e4", pawnDiagCaptureTable[Black][sq("e4")], "d3"},
        {"antidiag black e4", pawnAntiDiagCaptureTable[Black][sq("e4")], "f3"},
        {"diag white h4", pawnDiagCaptureTable[White][sq("h4")], ""},
        {"antidiag black a4", pawnAntiDiagCaptureTable[Black][sq("a4")], "b3"},
        {"passed white e7", passedPawnMask[White][sq("e7")], "d8 e8 f8"},
        {"passed black a7", passedPawnMask[Black][sq("a7")], "a1 a2 a3 a4 a5 a6 b1 b2 b3 b4 b5 b6"},
        {"passed white e8", passedPawnMask[White][sq("e8")], ""},
        {"front white e2", frontFileMask[White][sq("e2")], "e3 e4 e5 e6 e7 e8"},
        {"front black e2", frontFileMask[Black][sq("e2")], "e1"},
        {"support white e4", pawnSupportMask[White][sq("e4")], "d3 f3 d4 f4"},
        {"support black a5", pawnSupportMask[Black][sq("a5")], "b5 b6"},
        {"support white h1", pawnSupportMask[White][sq("h1")], "g1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, squares(c.expected)) << c.name;

    for (int row = 0; row < 6; ++row) {
        for (Square s = 0; s < 64; ++s) {
            // Compares addresses, not contents: the six rows must lie over the three capture
            // tables, two colours each, in this order. Row 3 with s = 5 is offset 197 and must be
            // pawnDiagCaptureTable[1][5].
            EXPECT_EQ(&pawnCaptureRows[0][0] + row * 64 + s,
                      row < 2   ? &pawnAttackTable[row][s]
                      : row < 4 ? &pawnDiagCaptureTable[row - 2][s]
                                : &pawnAntiDiagCaptureTable[row - 4][s]);
        }
    }
    // The bonus is measured from each colour's own side, so White on e7 and Black on e2, both one
    // step from promotion, get the same 64.
    EXPECT_EQ(pawnRankBonus[White][sq("e7")], 64);
    EXPECT_EQ(pawnRankBonus[White][sq("e3")], 1);
    EXPECT_EQ(pawnRankBonus[Black][sq("e2")], 64);
    EXPECT_EQ(pawnRankBonus[Black][sq("e7")], 0);

    for (Square s = 0; s < 64; ++s) {
        // Each corner clears one bit of 0x3ff: a1 clears 0x100, h1 0x40, a8 0x200 and h8 0x80. The
        // other squares, e1 and e8 included, must keep all the bits.
        int expected = s == 0 ? 0x2ff : s == 7 ? 0x3bf : s == 56 ? 0x1ff : s == 63 ? 0x37f : 0x3ff;
        EXPECT_EQ(castleKeepMask[s], expected) << s;
    }
}

TEST_F(AttacksTest, Queries) {
    // The three attack answers differ on purpose. A king next to the square makes it attacked but
    // appears in neither set, and a pawn appears in attackers but not in attacking, as the cases
    // with f2 and d2 show.
    struct Case {
        const char* fen;
        const char* square; // the king's square asked about, for White
        int attacked;
        const char* attackers;
        const char* attacking;
        const char* pinned; // White pieces pinned against the square by Black
    } cases[] = {
        {"4r2k/8/8/8/8/8/8/4K3 w", "e1", 1, "e8", "e8", ""},
        {"4r2k/8/8/8/4N3/8/8/4K3 w", "e1", 0, "", "", "e4"},
        {"4r2k/8/8/4n3/4N3/8/8/4K3 w", "e1", 0, "", "", ""},
        {"4r2k/8/8/8/4n3/8/8/4K3 w", "e1", 0, "", "", ""},
        {"7k/8/8/8/8/8/8/KB5r w", "a1", 0, "", "", "b1"},
        {"k6r/8/8/8/8/8/1B6/K7 w", "a1", 0, "", "", ""},
        {"k6b/8/8/8/8/8/1B6/K7 w", "a1", 0, "", "", "b2"},
        {"k6q/8/8/8/8/8/1B6/K7 w", "a1", 0, "", "", "b2"},
        {"8/8/8/8/8/8/3p1k2/4K3 w", "e1", 1, "d2", "", ""},
        {"3r3k/8/3R4/8/q1BK1B1r/8/3N4/3r4 w", "d4", 0, "", "", "c4 f4 d6 d2"},
        {"7k/6b1/5P2/8/3K4/2P5/8/q7 w", "d4", 0, "", "", "c3 f6"},
        {"7k/8/8/8/3K4/2P5/1p6/q7 w", "d4", 0, "", "", ""},
        {"7k/8/8/8/1n1K4/2N5/8/8 w", "d4", 0, "", "", ""},
        {"7k/8/8/8/8/3n4/8/r3K3 w", "e1", 1, "a1 d3", "a1 d3", ""},
        {"8/8/8/8/8/8/5k2/4K3 w", "e1", 1, "", "", ""},
        {"7k/8/8/8/8/5p2/8/4K3 w", "e1", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_EQ(setupPosition(c.fen), 1);
        Square s = sq(c.square);
        EXPECT_EQ(isSquareAttacked(s, White), c.attacked);
        EXPECT_EQ(attackersOfSquare(s, White), squares(c.attackers));
        EXPECT_EQ(attackingPieces(s, White), squares(c.attacking));
        // The colour means something else here: it names the side whose sliders pin, while the
        // calls above take the side being attacked.
        EXPECT_EQ(pinnedMask(s, Black), squares(c.pinned));
    }

    // The king on e1 shields f1 from the rook on a1 until it is lifted off the board.
    ASSERT_EQ(setupPosition("7k/8/8/8/8/8/8/r3K3 w"), 1);
    EXPECT_EQ(isSquareAttacked(sq("f1"), White), 0);
    // Only the colour bit is toggled; the king stays on its piece board. The second toggle puts
    // the same bit back.
    board.colorBoards[White] ^= squareBit[sq("e1")];
    EXPECT_EQ(isSquareAttacked(sq("f1"), White), 1);
    board.colorBoards[White] ^= squareBit[sq("e1")];

    // Black's side of the same questions: a White pawn on e7 attacks d8 and f8.
    ASSERT_EQ(setupPosition("3k4/4P3/8/8/8/8/8/K7 b"), 1);
    EXPECT_EQ(isSquareAttacked(sq("d8"), Black), 1);
    EXPECT_EQ(attackersOfSquare(sq("d8"), Black), squares("e7"));
    EXPECT_EQ(checkersOf(Black), squares("e7"));
}

// Direction of the line from a to b as a file and rank step, or false when
// they are not on a common line.
bool lineStep(Square a, Square b, int& df, int& dr) {
    int fileDiff = (b & 7) - (a & 7), rankDiff = (b >> 3) - (a >> 3);
    // Comparing squares accepts both signs of a diagonal: e5 to f4 has differences 1 and -1. On
    // false, df and dr are left untouched.
    if (a == b || (fileDiff != 0 && rankDiff != 0 && fileDiff * fileDiff != rankDiff * rankDiff))
        return false;
    df = (fileDiff > 0) - (fileDiff < 0);
    dr = (rankDiff > 0) - (rankDiff < 0);
    return true;
}

// Whether a slider of kind moves along the line with that step.
bool slidesAlong(PieceKind kind, int df, int dr) {
    bool straight = df == 0 || dr == 0;
    return kind == queen || (kind == rook && straight) || (kind == bishop && !straight);
}

// First occupied square from s by the step, or -1.
Square firstPiece(Square s, int df, int dr, Bitboard occ) {
    // The walk starts one step beyond s, so a piece on s is never returned. That lets the same
    // call look past a piece for the next one behind it.
    for (int f = (s & 7) + df, r = (s >> 3) + dr; f >= 0 && f < 8 && r >= 0 && r < 8;
         f += df, r += dr) {
        if (occ & squareBit[f + 8 * r]) return f + 8 * r;
    }
    // Zero could not mean "none", because it is the square a1.
    return -1;
}

// isSquareAttacked and pinnedMask agree with a square-by-square search on random boards.
TEST_F(AttacksTest, QueriesAgreeWithBruteForce) {
    std::mt19937_64 random(7);
    // Six of the nine entries are sliders, which makes blocked lines and pins frequent. Kings are
    // drawn like other pieces, so a board may hold several or none.
    const PieceKind kinds[] = {pawn, knight, king, bishop, rook, queen, queen, rook, bishop};
    for (int round = 0; round < 3000; ++round) {
        // The bitboards are written directly, without setupPosition, so the other fields of board
        // keep their earlier values.
        for (Bitboard& b : board.pieceBoards) b = 0;
        board.colorBoards[White] = board.colorBoards[Black] = 0;
        int count = 2 + static_cast<int>(random() % 14);
        for (int k = 0; k < count; ++k) {
            Square t = static_cast<Square>(random() % 64);
            PieceKind kind = kinds[random() % 9];
            // Skipping a taken square keeps each square to one kind and one colour. With the
            // skipped pawns on the end ranks, a board may hold fewer than count pieces.
            if ((board.colorBoards[White] | board.colorBoards[Black]) & squareBit[t]) continue;
            if (kind == pawn && ((t >> 3) == 0 || (t >> 3) == 7)) continue;
            board.pieceBoards[kind] |= squareBit[t];
            board.colorBoards[random() & 1] |= squareBit[t];
        }
        Bitboard occ = board.colorBoards[White] | board.colorBoards[Black];
        for (Square s = 0; s < 64; ++s) {
            for (Color c = White; c <= Black; ++c) {
                Color e = c ^ 1;
                int attacked = 0;
                Bitboard pinned = 0;
                for (Square t = 0; t < 64; ++t) {
                    if ((board.colorBoards[e] & squareBit[t]) == 0 || t == s) continue;
                    PieceKind kind = pieceKindAt(t);
                    int adf = std::abs((s & 7) - (t & 7)), adr = std::abs((s >> 3) - (t >> 3));
                    int forward = e == White ? 1 : -1;
                    // A pawn of e attacks towards its own direction of travel, so s must lie one
                    // rank ahead of t: above a White pawn, below a Black one.
                    if (kind == pawn && adf == 1 && (s >> 3) - (t >> 3) == forward) attacked = 1;
                    // The product is 2 only for distances of 1 and 2, the knight's jump.
                    if (kind == knight && adf * adr == 2) attacked = 1;
                    if (kind == king && std::max(adf, adr) == 1) attacked = 1;
                    int df = 0, dr = 0;
                    // Only the nearest piece on a line from s can attack along it or be pinned on
                    // it. The pawn, knight and king tests come first because this continue would
                    // skip them.
                    if (!lineStep(s, t, df, dr) || firstPiece(s, df, dr, occ) != t) continue;
                    // No continue follows, since a slider that attacks s can also be pinned by a c
                    // slider behind it.
                    if (slidesAlong(kind, df, dr)) attacked = 1;
                    // A lone e piece between s and a c slider of that line is pinned.
                    Square behind = firstPiece(t, df, dr, occ);
                    // behind is -1 when the ray leaves the board, so it must be tested before it
                    // is used as a subscript.
                    if (behind >= 0 && (board.colorBoards[c] & squareBit[behind]) &&
                        slidesAlong(pieceKindAt(behind), df, dr))
                        pinned |= squareBit[t];
                }
                ASSERT_EQ(isSquareAttacked(s, c), attacked) << s << " " << c << " " << occ;
                ASSERT_EQ(pinnedMask(s, c), pinned) << s << " " << c << " " << occ;
            }
        }
    }
}

TEST_F(AttacksTest, LineKind) {
    struct Case {
        const char* a;
        const char* b;
        int kind;
    } cases[] = {
        {"e1", "e8", fileKind},     {"a1", "h1", rankKind},     {"c1", "h6", diagKind},
        {"h1", "a8", antiDiagKind}, {"a1", "h8", diagKind},     {"h8", "a1", diagKind},
        {"a8", "h1", antiDiagKind}, {"h4", "a4", rankKind},     {"d8", "d1", fileKind},
        {"e5", "d4", diagKind},     {"e5", "f4", antiDiagKind},
    };
    // The order of the squares must not matter: a1 to h8 and h8 to a1 both give diagKind. Each
    // pair here shares a line.
    for (const Case& c : cases) EXPECT_EQ(lineKind(sq(c.a), sq(c.b)), c.kind) << c.a << c.b;
}

} // namespace
