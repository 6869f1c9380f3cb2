// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "notation/notation.h"
#include "protocol/protocol.h"
#include "tests/test_helpers.h"

namespace {

// The coordinate text of a move, or "0" and "-1" for the failure results.
std::string resultText(int result) {
    // Both failure codes stay as text, so one expected-result column can hold moves and failures
    // alike. In the tables, "0" goes with text that reads as a move but matches no candidate, such
    // as "e2e5" from the start, and "-1" with text that cannot be read, such as "Xe4".
    if (result <= 0) return std::to_string(result);
    return enginetest::moveText(static_cast<Move>(result));
}

// Takes a plain function without arguments. No other stdout capture may be open when it is called,
// since GoogleTest allows only one at a time.
std::string printed(void (*print)()) {
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

// The pawn on e7 has an empty e8 ahead and nothing to capture, so its possible moves differ only
// in the promotion piece.
const char* const promotionFen = "8/4P3/8/8/8/8/k7/4K3 w - - 0 1";
const char* const castlingFen = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";

} // namespace

// The tests work on the engine's global board, search thread and ponder move, so what one test
// leaves there is visible to the next.
class Notation : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { initializeEngine(); }
    void TearDown() override {
        // A leftover ponder move or line length would show up in the output of a later
        // printPrincipalLine call.
        ponderMove = 0;
        searchThread.principalLineLength[0] = 0;
        setupPosition(startFen);
    }
    // The text is copied because readMoveText may rewrite its argument, which a string literal
    // does not allow. With expected at 0 the text is matched against generated moves; any other
    // value is the single move it is compared with. The side to move is the one the FEN has just
    // set.
    static std::string read(const char* fen, const char* text, Move expected = 0) {
        EXPECT_EQ(setupPosition(fen), 1) << fen;
        char buffer[256];
        snprintf(buffer, sizeof buffer, "%s", text);
        return resultText(readMoveText(buffer, board.sideToMove, expected));
    }
};

// Every case runs in generating mode. Origin hints settle ambiguity: both rooks reach e1, and
// "Rae1" picks a1. After a bare target square the promotion letter counts only behind "=", so
// "e8=N" gives e7e8n but "e8N" is unreadable. An unknown letter, as in "e8=X", falls back to the
// queen, while "e8=K" matches nothing.
TEST_F(Notation, ReadsTextAgainstTheLegalMoves) {
    struct Case {
        const char* fen;
        const char* text;
        const char* result;
    } cases[] = {
        {startFen, "e2e4", "e2e4"},
        {startFen, "e4\n", "e2e4"},
        {startFen, "Pe4", "e2e4"},
        {startFen, "e2-e4", "0"}, // the hyphen ends the square: a pawn move to e2
        {startFen, "e2e5", "0"},
        {startFen, "Nf3+", "g1f3"},
        {startFen, "Nf3#", "g1f3"},
        {startFen, "Nf3!?", "g1f3"},
        {startFen, "Nf3?", "-1"},
        {startFen, "Ng1f3", "g1f3"},
        {startFen, "Bg1f3", "g1f3"}, // the letter is ignored in coordinate form
        {startFen, "Nf3 \xff", "g1f3"},
        {startFen, "e4\xe2\x80\x9c", "e2e4"},
        {startFen, "Xe4", "-1"},
        {startFen, "nf3", "-1"},
        {startFen, "0-0", "-1"},
        {startFen, "i4", "-1"},
        {startFen, "e9", "-1"},
        {startFen, "", "-1"},
        {startFen, "hello", "-1"},
        {startFen, "O-O", "0"},
        {promotionFen, "e7e8", "e7e8q"},
        {promotionFen, "e8", "e7e8q"},
        {promotionFen, "e7e8n", "e7e8n"},
        {promotionFen, "e7e8N", "e7e8n"},
        {promotionFen, "e8=N", "e7e8n"},
        {promotionFen, "e8=n", "e7e8n"},
        {promotionFen, "e8=R+", "e7e8r"},
        {promotionFen, "e8=X", "e7e8q"},
        {promotionFen, "e8=", "e7e8q"},
        {promotionFen, "e8=K", "0"},
        {promotionFen, "e8N", "-1"},
        {promotionFen, "e8Q", "-1"},
        {castlingFen, "O-O", "e8g8"},
        {castlingFen, "O-O+", "e8g8"},
        {castlingFen, "O-O-O", "e8c8"},
        {castlingFen, "Kg8", "e8g8"},
        {"4k3/8/8/8/8/8/8/5K2 w - - 0 1", "O-O", "f1g1"},
        {"k7/8/8/8/8/8/6K1/R6R w - - 0 1", "Rae1", "a1e1"},
        {"k7/8/8/8/8/8/6K1/R6R w - - 0 1", "Rhe1", "h1e1"},
        {"k7/8/8/8/8/4R3/8/4R1K1 w - - 0 1", "R1e2", "e1e2"},
        {"k7/8/8/8/8/4R3/8/4R1K1 w - - 0 1", "R3xe2", "e3e2"},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "exd5", "e4d5"},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "cxd5", "c4d5"},
        {"4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1", "fxd5", "0"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", "e5d6"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "ed6", "e5d6"},
        {"3rk3/4P3/8/8/8/8/8/4K3 w - - 0 1", "exd8", "e7d8q"},
        // In check only the evasions are candidates.
        {"4k3/8/8/8/8/8/4r3/4K2R w K - 0 1", "O-O", "0"},
        {"4k3/8/8/8/8/8/4r3/4K2R w K - 0 1", "Rh2", "0"},
        {"4k3/8/8/8/8/8/4r3/4K2R w K - 0 1", "Kxe2", "e1e2"},
        {"4k3/8/8/8/8/8/4r3/4K2R w K - 0 1", "Kf1", "e1f1"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.fen, c.text), c.result) << c.fen << " " << c.text;
}

TEST_F(Notation, EnPassantAndCastlingKeepTheirMoveFields) {
    setupPosition("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
    char text[] = "exd6";
    // The captured field must hold the special en passant code, because the target d6 is empty and
    // the taken pawn stands on d5.
    EXPECT_EQ(moveCaptured(static_cast<Move>(readMoveText(text, White, 0))), enPassantPawn);
}

// The king's target comes from the side argument, not from the board: Black gets "Kg8" although
// White is to move. Whatever follows the castling word is cut off, so "O-Ox" becomes "Kg1", while
// zeros and the incomplete "O-" stay untouched.
TEST_F(Notation, CastlingWordsAreRewrittenInTheBuffer) {
    struct Case {
        const char* text;
        Color side;
        const char* rewritten;
    } cases[] = {
        {"O-O\n", White, "Kg1"},  {"O-O\n", Black, "Kg8"}, {"O-O-O\n", White, "Kc1"},
        {"O-O-O+", Black, "Kc8"}, {"O-Ox", White, "Kg1"},  {"0-0\n", White, "0-0\n"},
        {"O-\n", White, "O-\n"},
    };
    // Castling is not legal here for either side, so the rewriting is shown not to depend on
    // finding a move.
    setupPosition(startFen);
    for (const Case& c : cases) {
        char buffer[16];
        snprintf(buffer, sizeof buffer, "%s", c.text);
        readMoveText(buffer, c.side, 0);
        EXPECT_STREQ(buffer, c.rewritten) << c.text;
    }
}

// Unreadable text still gives -1 in this mode, and readable text that differs from the expected
// move gives 0. "Nhf3" fails on the origin file, "f3" because it names a pawn move, and "g1f3q" on
// the promotion letter.
TEST_F(Notation, ExpectedMoveIsOnlyCompared) {
    const Move expected = makeMove(6, 21, knight, White); // g1f3
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"Nf3", "g1f3"}, {"g1f3\n", "g1f3"}, {"Ngf3", "g1f3"}, {"N1f3", "g1f3"}, {"Nc3", "0"},
        {"Nhf3", "0"},   {"f3", "0"},        {"g1f3q", "0"},   {"hello", "-1"},  {"Nf3?", "-1"},
    };
    for (const Case& c : cases) {
        // No generation: the ply-0 list is left as it was.
        moveLists.plyMoveCount[0] = 77;
        EXPECT_EQ(read(startFen, c.text, expected), c.result) << c.text;
        // The start position has 20 legal moves, so a generated list would have replaced the 77.
        EXPECT_EQ(moveLists.plyMoveCount[0], 77) << c.text;
    }
    // A promotion without its piece is the queen's, as in the generating mode.
    const char* promotionFen = "8/4P3/8/8/8/8/k7/4K3 w - - 0 1";
    // Squares count from a1 as 0, eight to a rank: e7 is 6 * 8 + 4 = 52 and e8 is 60. The last two
    // arguments are the captured piece, here none, and the promotion piece.
    const Move toKnight = makeMove(52, 60, pawn, White, 0, knight);
    const Move toQueen = makeMove(52, 60, pawn, White, 0, queen);
    for (const char* text : {"e7e8", "e8", "e8=X"}) {
        EXPECT_EQ(read(promotionFen, text, toKnight), "0") << text;
        EXPECT_EQ(read(promotionFen, text, toQueen), "e7e8q") << text;
        EXPECT_EQ(read(promotionFen, text, 0), "e7e8q") << text;
    }
    for (const char* text : {"e7e8n", "e7e8N", "e8=N"})
        EXPECT_EQ(read(promotionFen, text, toKnight), "e7e8n") << text;
    // It does not test legality: a knight move from an empty square still matches.
    const Move unreal = makeMove(35, 52, knight, White); // d5e7
    // Black's own pawn stands on e7 and d5 is empty, yet the text matches, so a caller must
    // establish the legality of the expected move separately.
    EXPECT_EQ(read(startFen, "Ne7", unreal), "d5e7");
}

TEST_F(Notation, PrintsCoordinateMovesAndTheLine) {
    testing::internal::CaptureStdout();
    printMove(makeMove(4, 6, king, White));
    printMove(makeMove(49, 56, pawn, White, rook, knight));
    printMove(makeMove(52, 60, pawn, White, 0, queen));
    // printMove adds no separator, so the three moves run together. The captured rook leaves no
    // trace in "b7a8n"; only the promotion piece adds a letter.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "e1g1b7a8ne7e8q");

    searchThread.principalLine[0][0] = makeMove(6, 21, knight, White);
    searchThread.principalLine[0][1] = makeMove(57, 42, knight, Black);
    searchThread.principalLineLength[0] = 2;
    EXPECT_EQ(printed(printPrincipalLine), "g1f3 b8c6 ");
    ponderMove = makeMove(52, 36, pawn, Black);
    EXPECT_EQ(printed(printPrincipalLine), "(e7e5) g1f3 b8c6 ");
    // The two moves are still stored in the row, so this shows that the length alone decides how
    // much is printed. The ponder move appears even with an empty line.
    searchThread.principalLineLength[0] = 0;
    EXPECT_EQ(printed(printPrincipalLine), "(e7e5) ");
}
