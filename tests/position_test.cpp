// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "attacks/attacks.h"
#include "eval/eval.h"
#include "position/position.h"
#include "tests/test_helpers.h"

namespace {

// Checks the board code at three levels: the bit helpers and packed words, the reading of a
// position from FEN text, and the making and retracting of moves. The tests share the global
// board, which keeps its contents from one test to the next, so a test that needs a position first
// sets one up with setupPosition. Moves are then applied, and the incrementally kept flags,
// counter, balance and key are compared with written values, with a key computed from scratch, or
// with the same position set up from text. Snapshots taken before and after show whether a
// retracted move or a refused setup left anything changed. The tables are built once, before the
// first test of the suite.
class PositionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { buildTables(); }
};

using enginetest::sq;

// Builds a set from square names by OR, so an empty list gives 0 and a repeated name does no harm.
// Squares count from a1 = 0 along the ranks to h8 = 63, so a3 is bit 16.
Bitboard bits(std::initializer_list<const char*> squares) {
    Bitboard set = 0;
    for (const char* s : squares) set |= Bitboard{1} << sq(s);
    return set;
}

using enginetest::pieceKeyFromScratch;

// Everything setupPosition and the move routines may change: the board and
// its scalars, and the game record.
struct Snapshot : enginetest::BoardState {
    // The members below extend the base state with the game record. Both arrays are copied in
    // full, not just up to recorded, so a stray write to an unused slot also makes two snapshots
    // differ.
    int recorded;
    uint64_t keys[historySize];
    HistoryEntry history[historySize];

    static Snapshot take() {
        Snapshot s;
        std::memset(&s, 0, sizeof s); // padding too, since operator== compares bytes
        // Assigns the base part alone. It has to come after the memset, which would wipe it, and
        // the remaining members are then filled one by one.
        static_cast<enginetest::BoardState&>(s) = enginetest::BoardState::take();
        s.recorded = board.recordedPlies;
        std::memcpy(s.keys, board.keyHistory, sizeof board.keyHistory);
        std::memcpy(s.history, board.gameHistory, sizeof board.gameHistory);
        return s;
    }
    bool operator==(const Snapshot& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

// The table-free and the fast variants must agree on the same sets. The last case has bits 47 and
// 63, so the lowest bit lies in the upper half of the word and the topmost bit is set as well.
TEST_F(PositionTest, BitPrimitivesAtTheBoardsEnds) {
    struct Case {
        Bitboard set;
        int lowest, count;
    } cases[] = {
        {bits({"a1"}), 0, 1},        {bits({"h8"}), 63, 1},
        {bits({"a3", "h8"}), 16, 2}, {bits({"a5"}), 32, 1},
        {~Bitboard{0}, 0, 64},       {0x8000000000000000ull | 0x0000800000000000ull, 47, 2},
    };
    // Each set in the table has at least one bit, because popLowest and squareBit[c.lowest] need a
    // lowest bit to work with. The empty set is checked after the loop, for the functions and
    // tables that define a result for it.
    for (const Case& c : cases) {
        EXPECT_EQ(lowestBit(c.set), c.lowest) << std::hex << c.set;
        EXPECT_EQ(lowestBitSlow(c.set), c.lowest) << std::hex << c.set;
        EXPECT_EQ(bitCount(c.set), c.count) << std::hex << c.set;
        EXPECT_EQ(bitCountSlow(c.set), c.count) << std::hex << c.set;
        Bitboard rest = c.set;
        EXPECT_EQ(popLowest(rest), c.lowest);
        // Subtracting 1 turns the lowest set bit to 0 and the bits below it to 1, so the AND
        // removes just that bit. For a3 and h8, h8 alone remains.
        EXPECT_EQ(rest, c.set & (c.set - 1));
        EXPECT_EQ(lowestBitOnly(c.set), squareBit[c.lowest]);
    }
    EXPECT_EQ(bitCount(0), 0);
    // The empty set has a different marker in each place: -1 from lowestBitSlow, but 255 from
    // lowBitTable. Code that tests for "no bit" must use the marker of the one it calls.
    EXPECT_EQ(lowestBitSlow(0), -1);
    EXPECT_EQ(lowBitTable[0], 255);
    EXPECT_EQ(lowBitTable[0x8000], 15);
    EXPECT_EQ(bitCountTable[0xffff], 16);
    EXPECT_EQ(squareBit[63], 0x8000000000000000ull);
    // The ranks are folded into one byte with a bit per file: b, d and g give bits 1, 3 and 6,
    // which is 0x02 + 0x08 + 0x40 = 0x4a. The bit on h8 adds nothing to the index.
    EXPECT_EQ(foldByteIndex(bits({"b2", "d4", "g7", "h8"})), 0x4a);

    Bitboard set = 0;
    // Both helpers change the set in place and return the bit of the square, not the new set.
    // Setting twice must leave the bit on, which tells setSquare from toggleSquare, whose call
    // below clears it again.
    EXPECT_EQ(setSquare(5, set), squareBit[5]);
    EXPECT_EQ(setSquare(5, set), squareBit[5]);
    EXPECT_EQ(set, squareBit[5]);
    EXPECT_EQ(toggleSquare(5, set), squareBit[5]);
    EXPECT_EQ(set, 0u);
}

// Upper case is White and lower case Black. A character that names no piece, the terminating zero
// included, gives noPiece and must not write to the colour argument.
TEST_F(PositionTest, PieceLetters) {
    struct Case {
        char letter;
        PieceKind kind;
        Color colour; // 7 stands for "left alone"
    } cases[] = {
        {'P', pawn, White},          {'N', knight, White}, {'K', king, White}, {'B', bishop, White},
        {'R', rook, White},          {'Q', queen, White},  {'p', pawn, Black}, {'n', knight, Black},
        {'k', king, Black},          {'b', bishop, Black}, {'r', rook, Black}, {'q', queen, Black},
        {'.', enPassantPawn, White}, {'x', noPiece, 7},    {'*', noPiece, 7},  {'1', noPiece, 7},
        {'/', noPiece, 7},           {'\0', noPiece, 7},
    };
    for (const Case& c : cases) {
        // Set afresh for each letter, so that a colour written by an earlier case cannot pass for
        // one written by this case.
        Color colour = 7;
        EXPECT_EQ(pieceFromLetter(c.letter, colour), c.kind) << c.letter;
        EXPECT_EQ(colour, c.colour) << c.letter;
    }
}

// The packed forms must return each field unchanged, without one running into its neighbour. The
// move used here fills every field: it captures and promotes at once.
TEST_F(PositionTest, MoveWordAndHistoryEntryRoundTrip) {
    Move m = makeMove(sq("g7"), sq("h8"), pawn, Black, rook, queen);
    EXPECT_EQ(moveFrom(m), sq("g7"));
    EXPECT_EQ(moveTo(m), sq("h8"));
    EXPECT_EQ(movePiece(m), pawn);
    EXPECT_EQ(moveColor(m), Black);
    EXPECT_EQ(moveCaptured(m), rook);
    EXPECT_EQ(movePromotion(m), queen);

    struct Case {
        // The second case holds the largest counter (17 bits), flags (10 bits) and move (22 bits)
        // with the smallest balance, so a field that is too narrow or overlaps another shows up.
        // With 15 bits for the balance the widths add up to 64.
        int counter, flags, balance;
        Move move;
    } cases[] = {
        {0, 0, -950, 1},
        {0x1ffff, 0x3ff, -16384, 0x3fffff},
        {102400 + 79, 0x3c0 | 20, 16383, m},
        {1, 0, 0, makeMove(12, 28, pawn, White)},
    };
    for (const Case& c : cases) {
        HistoryEntry e = packHistory(c.counter, c.flags, c.balance, c.move);
        EXPECT_EQ(historyCounter(e), c.counter);
        EXPECT_EQ(historyFlags(e), c.flags);
        EXPECT_EQ(historyBalance(e), c.balance);
        EXPECT_EQ(historyMove(e), c.move);
    }
    // The balance is stored from bit 27 with 16384 added, so that no negative number has to be
    // packed: -950 becomes 15434. The range -16384 to 16383 thus maps to 0 to 32767, which just
    // fills 15 bits.
    EXPECT_EQ((packHistory(0, 0, -950, 0) >> 27) & 0x7fff, 16384u - 950u);
}

// Fixed values pin the table, from its first entry to its last. A change in the generator, or in
// the order in which the keys are drawn, would alter them.
TEST_F(PositionTest, ZobristKeysMatchTheCrossCheckAndAreRebuiltAlike) {
    EXPECT_EQ(zobristKeys[0], 0x6cffd86dd32ded93ull);
    EXPECT_EQ(zobristKeys[1], 0x11845f27f978ec1eull);
    EXPECT_EQ(zobristKeys[1024], 0xce2fb389203f1e1bull);
    EXPECT_EQ(zobristKeys[2048], 0x30710798edc40d8full);
    EXPECT_EQ(zobristKeys[3072], 0x0151fd28fcabc0f2ull);
    EXPECT_EQ(zobristKeys[4095], 0xa677ab2dac495082ull);
    // Moves the generator on by one number, so the refill gives the same keys only if
    // fillZobristKeys starts the sequence again by itself. Other tests use the same table, so it
    // must come out unchanged.
    nextRandom();
    fillZobristKeys();
    EXPECT_EQ(zobristKeys[0], 0x6cffd86dd32ded93ull);
    EXPECT_EQ(zobristKeys[4095], 0xa677ab2dac495082ull);
}

TEST_F(PositionTest, StartPosition) {
    // Switched on first, so that the 0 after the setup shows that setupPosition turned it off.
    bookEnabled = 1;
    ASSERT_EQ(setupPosition(startFen), 1);
    EXPECT_EQ(bookEnabled, 0);
    EXPECT_EQ(board.pieceBoards[pawn], 0x00ff00000000ff00ull);
    EXPECT_EQ(board.colorBoards[White], 0xffffull);
    EXPECT_EQ(board.colorBoards[Black], 0xffff000000000000ull);
    EXPECT_EQ(board.pieceBoards[knight], bits({"b1", "g1", "b8", "g8"}));
    EXPECT_EQ(board.pieceBoards[bishop], bits({"c1", "f1", "c8", "f8"}));
    EXPECT_EQ(board.pieceBoards[rook], bits({"a1", "h1", "a8", "h8"}));
    EXPECT_EQ(board.pieceBoards[queen], bits({"d1", "d8"}));
    EXPECT_EQ(board.pieceBoards[king], bits({"e1", "e8"}));
    EXPECT_EQ(board.pieceBoards[noPiece] | board.pieceBoards[enPassantPawn], 0u);
    EXPECT_EQ(board.kingSquare[White], 4);
    EXPECT_EQ(board.kingSquare[Black], 60);
    EXPECT_EQ(board.sideToMove, White);
    // The low six bits hold the en-passant square, with 0 for none, and the four bits above them
    // the castling rights: 0x40 and 0x100 for White's king and queen side, 0x80 and 0x200 for
    // Black's. All four together are 0x3c0.
    EXPECT_EQ(board.positionFlags, 0x3c0);
    EXPECT_EQ(board.moveCounter, 0);
    EXPECT_EQ(board.materialBalance, 0);
    EXPECT_EQ(board.pieceKey, pieceKeyFromScratch());
    // An empty square reads as enPassantPawn, not as noPiece, so a caller that looks for empty
    // squares must compare with that value.
    EXPECT_EQ(pieceKindAt(sq("e4")), enPassantPawn);
    EXPECT_EQ(pieceKindAt(sq("e8")), king);
    EXPECT_EQ(pieceKindAt(sq("g1")), knight);
    // The same position written with "8" for the empty ranks.
    uint64_t key = board.pieceKey;
    ASSERT_EQ(setupPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 1);
    EXPECT_EQ(board.pieceKey, key);
}

TEST_F(PositionTest, SetupFields) {
    struct Case {
        const char* fen;
        // The counter is the half-move count times 1024 plus the ply index, which is twice the
        // full-move number less one, plus 1 for Black. Thus "b - - 12 40" gives 12 * 1024 + 39 * 2
        // + 1 = 12 * 1024 + 79. The balance is White's material minus Black's.
        int side, flags, counter, balance;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 b - - 12 40", Black, 0, 12 * 1024 + 79, 0},
        {"4k3/8/8/8/8/8/8/4K3", White, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 b", Black, 0, 1, 0},
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", Black, 20, 1, 100},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", White, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - e9 0 1", White, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - i3 0 1", White, 0, 0, 0},
        {"r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1", White, 0x240, 0, 0},
        {"r3k2r/8/8/6Pp/8/8/8/R3K2R w QzK- h6 3", White, 0x140 | 47, 3 * 1024, 0},
        // A castling right counts only with its king and rook on their squares.
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", White, 0, 0, 0},
        {"4k3/8/8/8/8/8/7R/4K3 w K - 0 1", White, 0, 0, 500},
        {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", White, 0x280, 0, 0},
        {"r2k3r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", Black, 0x140, 1, 0},
        {"4k2R/8/8/8/8/8/8/r3K3 w KQkq - 0 1", White, 0, 0, 0},
        {"rn2k1nr/8/8/8/8/8/8/RN2K1NR w KQkq - 0 1", White, 0x3c0, 0, 0},
        // An en-passant square counts only behind a pawn that can just have
        // made the double step: none there, the wrong side to move, or its
        // start square occupied gives no square.
        {"4k3/8/8/8/8/8/8/4K3 w - h6 0 1", White, 0, 0, 0},
        {"4k3/8/8/8/4P3/8/8/4K3 w - e3 0 1", White, 0, 0, 100},
        {"4k3/8/8/8/4P3/8/4N3/4K3 b - e3 0 1", Black, 0, 1, 390},
        {"3qk3/8/8/8/8/8/8/R3K3 w - - 0 1", White, 0, 0, 500 - 950},
        // Clocks are limited: half-move count 0..100, full-move number 1..512.
        {"4k3/8/8/8/8/8/8/4K3 w - - 127 1", White, 0, 100 * 1024, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - 999999999999999 1", White, 0, 100 * 1024, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - -5 1", White, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 512", Black, 0, 1023, 0},
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 600", Black, 0, 1023, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 0", White, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 -7", White, 0, 0, 0},
        // The clocks are read as "%d %d": a half-move field that is not
        // wholly a number ends the reading, and the full-move number stays 1.
        {"4k3/8/8/8/8/8/8/4K3 w - - x 5", White, 0, 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - 5x 7", White, 0, 5 * 1024, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - - 5 7x", White, 0, 5 * 1024 + 12, 0},
    };
    // Fields missing from the text take defaults: White to move, no rights, no en-passant square,
    // half-move count 0 and full-move number 1. Odd values in the fields after the placement are
    // dropped or limited, and the setup still returns 1.
    for (const Case& c : cases) {
        ASSERT_EQ(setupPosition(c.fen), 1) << c.fen;
        EXPECT_EQ(board.sideToMove, c.side) << c.fen;
        EXPECT_EQ(board.positionFlags, c.flags) << c.fen;
        EXPECT_EQ(board.moveCounter, c.counter) << c.fen;
        EXPECT_EQ(board.materialBalance, c.balance) << c.fen;
        EXPECT_EQ(board.pieceKey, pieceKeyFromScratch()) << c.fen;
        EXPECT_EQ(board.recordedPlies, 0) << c.fen;
    }
}

TEST_F(PositionTest, SetupZeroesTheWholeKeyHistory) {
    // Every slot gets a nonzero key while recordedPlies says 7, so clearing just the recorded
    // slots would leave 0x1234 in the rest and fail.
    for (uint64_t& key : board.keyHistory) key = 0x1234;
    board.recordedPlies = 7;
    ASSERT_EQ(setupPosition("4k3/8/8/8/8/8/8/4K3 b - - 12 40"), 1);
    for (int p = 0; p < historySize; ++p) ASSERT_EQ(board.keyHistory[p], 0u) << p;
    EXPECT_EQ(board.recordedPlies, 0);
}

TEST_F(PositionTest, LongFieldsAreCut) {
    std::string castling(300, 'K');
    std::string fen = "4k3/8/8/8/8/8/8/4K2R w " + castling + " e3 5 9";
    ASSERT_EQ(setupPosition(fen.c_str()), 1);
    // The 300 letters still grant the one right that K stands for. The e3 after them gives no
    // square, since White is to move and no pawn stands on e4, so nothing else appears in the
    // flags.
    EXPECT_EQ(board.positionFlags, whiteKingSide);
    std::string placement = "4k3/8/8/8/8/8/8/4K3" + std::string(300, '1');
    // The last rank is already full with 4 + 1 + 3 squares, so the added ones make it too wide and
    // the placement is refused.
    EXPECT_EQ(setupPosition(placement.c_str()), 0);
}

// A placement that cannot be placed is refused and changes nothing but bookEnabled.
TEST_F(PositionTest, UnplaceablePlacementLeavesThePositionAlone) {
    // Each text breaks one rule: no placement, a ninth rank or a trailing slash, a rank that is
    // not eight squares wide, a character that is no piece or digit from 1 to 8, or a side without
    // exactly one king. In "3.4" the width would be right, so the character itself must be
    // refused, although pieceFromLetter knows '.'.
    const char* bad[] = {
        "",
        "   ",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq - 0 1",
        "rnbqkbnrp/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/44p/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/0/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "4k3/8/8/3.4/8/8/8/4K3 w - - 0 1",
        "4k3/8/8/3x4/8/8/8/4K3 w - - 0 1",
        "4k3/8/8/8/8/8/8/8 w - - 0 1",
        "8/8/8/8/8/8/8/4K3 w - - 0 1",
        "4k3/8/8/8/8/8/8/K3K3 w - - 0 1",
        "4k2k/8/8/8/8/8/8/4K3 w - - 0 1",
        "4k3/8/8/8/8/8/8/4K3\xff w - - 0 1",
    };
    // Builds a state that differs from a fresh setup in many places, so that a partial reset by a
    // refused setup would show. The king move leaves flags 0x280 and counter 8 * 1024 + 59 and
    // fills a history entry, and the lines below add a side, a key and a recorded ply.
    ASSERT_EQ(setupPosition("r3k2r/8/8/3pP3/8/8/8/R3K2R w KQkq d6 7 30"), 1);
    applyMove(makeMove(sq("e1"), sq("f1"), king, White), White);
    board.sideToMove = Black;
    board.keyHistory[3] = 99;
    board.recordedPlies = 1;
    Snapshot before = Snapshot::take();
    for (const char* fen : bad) {
        bookEnabled = 1;
        EXPECT_EQ(setupPosition(fen), 0) << fen;
        EXPECT_EQ(bookEnabled, 0) << fen;
        EXPECT_TRUE(Snapshot::take() == before) << fen;
    }
}

// The move of a case, made by applyMove on the setup position.
struct MoveCase {
    const char* name;
    const char* fen;
    Move move;
    const char* after; // the position the move leads to, pieces and side only
    int flags;         // positionFlags after the move
    int counter;       // moveCounter after the move
    int balance;       // materialBalance after the move
};

// Each case is checked in three steps: the move is applied and compared with the written values,
// the resulting position is set up from text and compared with it, and the move is retracted. The
// counter grows by 1025 for a quiet piece move, while a pawn move or capture clears the half-move
// part and adds one ply.
TEST_F(PositionTest, ToggleMoveCases) {
    const MoveCase cases[] = {
        {"double pawn step", startFen, makeMove(12, 28, pawn, White),
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR", 0x3c0 | 20, 1, 0},
        {"black double step", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
         makeMove(sq("d7"), sq("d5"), pawn, Black),
         "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR", 0x3c0 | 43, 2, 0},
        {"knight move after e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
         makeMove(sq("g8"), sq("f6"), knight, Black),
         "rnbqkb1r/pppppppp/5n2/8/4P3/8/PPPP1PPP/RNBQKBNR", 0x3c0, 1025 + 1, 0},
        {"white castles king side", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1",
         makeMove(sq("e1"), sq("g1"), king, White), "r3k2r/8/8/8/8/8/8/R4RK1", 0x280, 4 * 1024 + 1,
         0},
        {"white castles queen side", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
         makeMove(sq("e1"), sq("c1"), king, White), "r3k2r/8/8/8/8/8/8/2KR3R", 0x280, 1025, 0},
        {"black castles king side", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
         makeMove(sq("e8"), sq("g8"), king, Black), "r4rk1/8/8/8/8/8/8/R3K2R", 0x140, 1026, 0},
        {"black castles queen side", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
         makeMove(sq("e8"), sq("c8"), king, Black), "2kr3r/8/8/8/8/8/8/R3K2R", 0x140, 1026, 0},
        {"king step loses both rights", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
         makeMove(sq("e8"), sq("f7"), king, Black), "r6r/5k2/8/8/8/8/8/R3K2R", 0x140, 1026, 0},
        {"rook takes rook on a8", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 9 1",
         makeMove(sq("a1"), sq("a8"), rook, White, rook), "R3k2r/8/8/8/8/8/8/4K2R", 0xc0 | 0x40, 1,
         500},
        {"rook leaves h1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
         makeMove(sq("h1"), sq("h4"), rook, White), "r3k2r/8/8/8/7R/8/8/R3K3", 0x380, 1025, 0},
        {"rook leaves a non-corner square", "r3k2r/8/8/8/8/8/8/R2RK2R w KQkq - 0 1",
         makeMove(sq("d1"), sq("d4"), rook, White), "r3k2r/8/8/8/3R4/8/8/R3K2R", 0x3c0, 1025, 500},
        {"en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
         makeMove(sq("e5"), sq("d6"), pawn, White, enPassantPawn), "4k3/8/3P4/8/8/8/8/4K3", 0, 1,
         100},
        {"black en passant", "4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1",
         makeMove(sq("d4"), sq("e3"), pawn, Black, enPassantPawn), "4k3/8/8/8/8/4p3/8/4K3", 0, 2,
         -100},
        {"promotion with capture", "1r2k2r/6P1/8/8/8/8/8/4K3 w k - 0 1",
         makeMove(sq("g7"), sq("h8"), pawn, White, rook, queen), "1r2k2Q/8/8/8/8/8/8/4K3", 0, 1,
         -900 + 500 + 850},
        {"black under-promotion", "4k3/8/8/8/8/8/p7/1R2K3 b - - 0 1",
         makeMove(sq("a2"), sq("b1"), pawn, Black, rook, knight), "4k3/8/8/8/8/8/8/1n2K3", 0, 2,
         -290},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(setupPosition(c.fen), 1);
        Snapshot before = Snapshot::take();
        applyMove(c.move, moveColor(c.move));
        EXPECT_EQ(board.positionFlags, c.flags);
        EXPECT_EQ(board.moveCounter, c.counter);
        // Captures and promotions change the balance in one step. For g7xh8 with a queen it starts
        // at 100 - 1000 = -900, gains 500 for the rook and 950 - 100 = 850 for the new queen, and
        // ends at 450.
        EXPECT_EQ(board.materialBalance, c.balance);
        EXPECT_EQ(board.pieceKey, pieceKeyFromScratch());
        EXPECT_EQ(board.colorBoards[White] & board.colorBoards[Black], 0u);
        // enPassantPawn is a valid index into pieceBoards, so an en-passant capture treated like a
        // plain one would leave a bit here and the real pawn on its square.
        EXPECT_EQ(board.pieceBoards[enPassantPawn], 0u);
        Snapshot made = Snapshot::take();

        // The position after the move, set up from text, has the same boards and keys.
        std::string fen = std::string(c.after) + (moveColor(c.move) == White ? " b" : " w");
        // The text has no castling or en-passant field, so this setup has flags 0, while the made
        // move may have left rights standing. The keys below can match because pieceKey depends on
        // the pieces and their squares alone.
        ASSERT_EQ(setupPosition(fen.c_str()), 1);
        EXPECT_EQ(std::memcmp(board.pieceBoards, made.pieces, sizeof board.pieceBoards), 0);
        EXPECT_EQ(std::memcmp(board.colorBoards, made.colours, sizeof board.colorBoards), 0);
        EXPECT_EQ(board.kingSquare[White], made.kings[White]);
        EXPECT_EQ(board.kingSquare[Black], made.kings[Black]);
        EXPECT_EQ(board.pieceKey, made.key);
        EXPECT_EQ(board.materialBalance, made.balance);

        // And retracting the move restores every part of the position.
        std::memcpy(board.pieceBoards, made.pieces, sizeof board.pieceBoards);
        std::memcpy(board.colorBoards, made.colours, sizeof board.colorBoards);
        std::memcpy(board.kingSquare, made.kings, sizeof board.kingSquare);
        // The setup from text has zeroed keyHistory, so it must be put back as well before the
        // move can be retracted.
        std::memcpy(board.keyHistory, made.keys, sizeof board.keyHistory);
        board.sideToMove = made.side, board.positionFlags = made.flags,
        board.moveCounter = made.counter;
        board.materialBalance = made.balance, board.pieceKey = made.key,
        board.recordedPlies = made.recorded;
        // gameHistory was not restored above: the entry that applyMove wrote is still in its slot,
        // and retractMove takes from it what the move word does not hold, such as the earlier
        // flags.
        retractMove(c.move, moveColor(c.move));
        Snapshot undone = Snapshot::take();
        // Retracting does not erase the used history entry, so the old record is copied in before
        // the comparison. Everything else must match byte for byte.
        std::memcpy(undone.history, before.history, sizeof undone.history);
        EXPECT_TRUE(undone == before);
    }
}

// The right is lost because of the square the capture lands on, whichever piece makes it: 0x3c0
// less 0x200 is 0x1c0. White keeps both rights, since its king and rooks have not moved.
TEST_F(PositionTest, BishopTakingTheRookOnA8ClearsBlacksQueenSide) {
    ASSERT_EQ(setupPosition("r3k2r/8/8/8/8/8/6B1/R3K2R w KQkq - 0 1"), 1);
    applyMove(makeMove(sq("g2"), sq("a8"), bishop, White, rook), White);
    EXPECT_EQ(board.positionFlags, 0x1c0);
    EXPECT_EQ(board.materialBalance, 310 + 500);
}

TEST_F(PositionTest, CountersWrapAndSaturate) {
    // Ply index 1023 wraps to 0; the entry read back is slot 1023.
    ASSERT_EQ(setupPosition("4k3/8/8/8/8/8/8/4K1N1 b - - 7 512"), 1);
    ASSERT_EQ(board.moveCounter, 7 * 1024 + 1023);
    Move m = makeMove(sq("e8"), sq("d8"), king, Black);
    applyMove(m, Black);
    // The half-move count rises from 7 to 8 while the ply index wraps to 0. Simply adding 1025
    // would carry out of the ply part and give 9 * 1024.
    EXPECT_EQ(board.moveCounter, 8 * 1024);
    retractMove(m, Black);
    EXPECT_EQ(board.moveCounter, 7 * 1024 + 1023);

    // The half-move count stops at 127 instead of carrying past bit 16.
    board.moveCounter = 127 * 1024 + 5;
    Move n = makeMove(sq("g1"), sq("f3"), knight, White);
    applyMove(n, White);
    EXPECT_EQ(board.moveCounter, 127 * 1024 + 6);
    retractMove(n, White);
    // The count must return to 127, not 126, so the old counter has to come from the history entry
    // and cannot be found by subtracting.
    EXPECT_EQ(board.moveCounter, 127 * 1024 + 5);
}

// Plays a game ply the way the game layer does: applyMove, side switch, one more recorded ply.
void playPly(Move m) {
    // applyMove is told the colour and does not switch sideToMove, so the switch has to follow it.
    // recordedPlies also grows here, and takeBack needs it: at 0 there is nothing to take back.
    applyMove(m, board.sideToMove);
    board.sideToMove ^= 1;
    ++board.recordedPlies;
}

TEST_F(PositionTest, TakeBack) {
    ASSERT_EQ(setupPosition(startFen), 1);
    Snapshot start = Snapshot::take();
    EXPECT_EQ(takeBack(), 0);
    EXPECT_TRUE(Snapshot::take() == start);

    playPly(makeMove(sq("e2"), sq("e4"), pawn, White));
    Snapshot afterFirst = Snapshot::take();
    playPly(makeMove(sq("g8"), sq("f6"), knight, Black));
    EXPECT_EQ(takeBack(), 1);
    EXPECT_EQ(board.sideToMove, Black);
    // After e2e4 the flags held the en-passant square e3, 0x3c0 | 20, which the knight move
    // cleared. Taking the knight move back must bring it back.
    EXPECT_EQ(board.positionFlags, afterFirst.flags);
    EXPECT_EQ(board.pieceKey, afterFirst.key);
    EXPECT_EQ(takeBack(), 1);
    EXPECT_EQ(board.sideToMove, White);
    EXPECT_EQ(board.moveCounter, 0);
    EXPECT_EQ(board.positionFlags, 0x3c0);
    EXPECT_EQ(board.pieceKey, start.key);
    EXPECT_EQ(std::memcmp(board.pieceBoards, start.pieces, sizeof board.pieceBoards), 0);
    EXPECT_EQ(std::memcmp(board.colorBoards, start.colours, sizeof board.colorBoards), 0);
    // Compared with a snapshot taken now rather than with start, because the game record can still
    // hold entries of the moves taken back.
    Snapshot back = Snapshot::take();
    EXPECT_EQ(takeBack(), 0);
    EXPECT_TRUE(Snapshot::take() == back);
}

// The same position reached by moves and set up from text has the same pieceKey.
TEST_F(PositionTest, SamePieceKeyBySetupAndByMoves) {
    // The line runs through the moves that touch more than two squares or change a piece's kind of
    // capture: en passant, castling on both sides and plain captures. The balance goes from -950
    // to -850 after the pawn, to 100 after the queen and to 0 after the last capture.
    ASSERT_EQ(setupPosition("r3k2r/pppq1ppp/8/3Pp3/8/8/PPP2PPP/R3K2R w KQkq e6 0 1"), 1);
    playPly(makeMove(sq("d5"), sq("e6"), pawn, White, enPassantPawn));
    playPly(makeMove(sq("e8"), sq("c8"), king, Black));
    playPly(makeMove(sq("e6"), sq("d7"), pawn, White, queen));
    playPly(makeMove(sq("d8"), sq("d7"), rook, Black, pawn));
    playPly(makeMove(sq("e1"), sq("g1"), king, White));
    uint64_t key = board.pieceKey;
    int balance = board.materialBalance;
    ASSERT_EQ(setupPosition("2k4r/pppr1ppp/8/8/8/8/PPP2PPP/R4RK1 b - - 0 3"), 1);
    EXPECT_EQ(board.pieceKey, key);
    EXPECT_EQ(board.materialBalance, balance);
}

} // namespace
