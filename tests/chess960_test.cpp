// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

using enginetest::pieceKeyFromScratch;
using enginetest::sq;

// Chess960 castling on for each test, and the standard layout again after it.
class Chess960 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { initializeEngine(); }
    void SetUp() override { chess960Castling = true; }
    void TearDown() override {
        chess960Castling = false;
        setupPosition(startFen);
    }
};

const char* const rightNames[4] = {"K", "k", "Q", "q"};

// The rights of the position and their rooks, "K:h1 q:a8", in right order.
std::string rightsText() {
    std::string text;
    for (int right = 0; right < 4; ++right) {
        if (!(board.positionFlags & (whiteKingSide << right))) continue;
        const Square r = castlingPaths[right].rookFrom;
        if (!text.empty()) text += ' ';
        text += std::string(rightNames[right]) + ":" + static_cast<char>('a' + (r & 7)) +
                static_cast<char>('1' + (r >> 3));
    }
    return text;
}

// The legal move that the text names, or 0.
Move legalMove(const char* text) {
    char buffer[16];
    std::strncpy(buffer, text, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    const int m = readMoveText(buffer, board.sideToMove, 0);
    return m > 0 ? static_cast<Move>(m) : 0;
}

// Shredder-FEN names the rooks by file, X-FEN by K and Q for the outermost
// rook on that side and a file letter for an inner one. A letter gives no
// right (and is refused) without a rook of its colour on that file of the
// first rank beside a king on that rank, and so does a second right on one
// side.
TEST_F(Chess960, CastlingFields) {
    struct Case {
        const char* fen;
        const char* rights;
        const char* refused;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "K:h1 k:h8 Q:a1 q:a8", ""},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", "K:h1 k:h8 Q:a1 q:a8", ""},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", "K:h1 k:h8 Q:f1 q:f8",
         ""},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9", "K:h1 k:h8 Q:f1 q:f8",
         ""},
        {"rk2r3/8/8/8/8/8/8/RK2R3 w EAea - 0 1", "K:e1 k:e8 Q:a1 q:a8", ""},
        // Two rooks on one side: Q is the outer one, a file letter the inner.
        {"4k3/8/8/8/8/8/8/R1R1K2R w KQ - 0 1", "K:h1 Q:a1", ""},
        {"4k3/8/8/8/8/8/8/R1R1K2R w KC - 0 1", "K:h1 Q:c1", ""},
        {"1r1k2r1/8/8/8/8/8/8/R2K1R2 b KQkq - 0 1", "K:f1 k:g8 Q:a1 q:b8", ""},
        {"r1r1k2r/8/8/8/8/8/8/4K3 b cH - 0 1", "q:c8", "H"},
        // The king on its castling square, and next to its rook.
        {"4k3/8/8/8/8/8/8/6KR w K - 0 1", "K:h1", ""},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "Q:a1", ""},
        // No rook of that colour on the file, or none on that side of the king.
        {"4k3/8/8/8/8/8/8/R3K3 w HA - 0 1", "Q:a1", "H"},
        {"4k3/8/8/8/8/8/8/R3K3 w KQ - 0 1", "Q:a1", "K"},
        {"4k3/8/8/8/8/8/8/r3K3 w A - 0 1", "", "A"},
        {"r3k3/8/8/8/8/8/8/R3K3 w Aah - 0 1", "Q:a1 q:a8", "h"},
        // The king's own file, a king off its first rank, a second right on
        // one side, letters that name nothing.
        {"4k3/8/8/8/8/8/8/R3K2R w E - 0 1", "", "E"},
        {"4k3/8/8/8/8/8/4K3/R6R w AH - 0 1", "", "AH"},
        {"4k3/8/8/8/8/8/8/4K1RR w HG - 0 1", "K:h1", "G"},
        {"4k3/8/8/8/8/8/8/4K1RR w KH - 0 1", "K:h1", "H"},
        {"4k3/8/8/8/8/8/8/R3K2R w Z1 - 0 1", "", "Z1"},
        {"4k3/8/8/8/8/8/8/R3K2R w - - 0 1", "", ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setupPosition(c.fen), 1) << c.fen;
        EXPECT_EQ(rightsText(), c.rights) << c.fen;
        EXPECT_STREQ(refusedCastlingLetters, c.refused) << c.fen;
    }
    // Switched off, the letters mean what they always meant and none is refused.
    chess960Castling = false;
    ASSERT_EQ(setupPosition("4k3/8/8/8/8/8/8/R3K2R w QH - 0 1"), 1);
    EXPECT_EQ(board.positionFlags, whiteQueenSide);
    EXPECT_STREQ(refusedCastlingLetters, "");
}

// Castling moves the king to the g- or c-file and the rook beside it, from
// any start: king already on its square, rook already on its square, the two
// next to each other or trading squares. Taking the move back restores
// everything, and the piece key stays the one computed from the boards.
TEST_F(Chess960, CastlingMovesKingAndRook) {
    struct Case {
        const char* fen;
        const char* move;
        const char* after;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/3RK3 w D - 0 1", "e1d1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", "f1g1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/1RK5 w B - 0 1", "c1b1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/1K5R w H - 0 1", "b1h1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"1kr5/8/8/8/8/8/8/4K3 b c - 0 1", "b8c8", "5rk1/8/8/8/8/8/8/4K3 w - - 1 2"},
        {"r3k2r/8/8/8/8/8/8/4K3 b ah - 0 1", "e8a8", "2kr3r/8/8/8/8/8/8/4K3 w - - 1 2"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RN2K2R w KQkq - 0 1", "e1h1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RN3RK1 b kq - 1 1"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setupPosition(c.after), 1) << c.after;
        const enginetest::BoardState expected = enginetest::BoardState::take();
        ASSERT_EQ(setupPosition(c.fen), 1) << c.fen;
        const enginetest::BoardState before = enginetest::BoardState::take();
        const Move m = legalMove(c.move);
        ASSERT_NE(m, 0u) << c.fen << " " << c.move;
        EXPECT_EQ(enginetest::moveText(m), c.move);
        const Color side = board.sideToMove;
        applyMove(m, side);
        board.sideToMove ^= 1;
        enginetest::BoardState now = enginetest::BoardState::take();
        EXPECT_EQ(now.key, pieceKeyFromScratch()) << c.fen;
        now.counter = expected.counter; // the setups' ply counts differ from a move's
        EXPECT_TRUE(now == expected) << c.fen << " " << c.move;
        board.sideToMove ^= 1;
        retractMove(m, side);
        EXPECT_TRUE(enginetest::BoardState::take() == before) << c.fen << " " << c.move;
    }
}

// The hash key holds each right's rook: the same placement with the right to
// another rook hashes apart, while the standard layout keeps the standard
// keys. A position reached by moves, castling among them, has the key of the
// same position set up from its text.
TEST_F(Chess960, KeysTakeTheRooksOfTheRights) {
    chess960Castling = false;
    ASSERT_EQ(setupPosition(startFen), 1);
    const uint64_t standardKey = positionKey(White);
    chess960Castling = true;
    ASSERT_EQ(setupPosition(startFen), 1);
    EXPECT_EQ(positionKey(White), standardKey);

    ASSERT_EQ(setupPosition("4k3/8/8/8/8/8/8/4K1RR w G - 0 1"), 1);
    const uint64_t toG = positionKey(White);
    ASSERT_EQ(setupPosition("4k3/8/8/8/8/8/8/4K1RR w H - 0 1"), 1);
    const uint64_t toH = positionKey(White);
    ASSERT_EQ(setupPosition("4k3/8/8/8/8/8/8/4K1RR w - - 0 1"), 1);
    const uint64_t none = positionKey(White);
    EXPECT_NE(toG, toH);
    EXPECT_NE(toG, none);
    EXPECT_NE(toH, none);

    struct Case {
        const char* fen;
        std::vector<const char*> moves;
        const char* reached;
    } cases[] = {
        // Castling at once, and the same position by a detour of the knights.
        {"nrbbqkrn/pppppppp/8/8/8/8/PPPPPPPP/NRBBQKRN w GBgb - 0 1",
         {"f1g1", "f8g8"},
         "nrbbqrkn/pppppppp/8/8/8/8/PPPPPPPP/NRBBQRKN w - - 2 2"},
        {"nrbbqkrn/pppppppp/8/8/8/8/PPPPPPPP/NRBBQKRN w KQkq - 0 1",
         {"h1g3", "h8g6", "f1g1", "f8g8", "g3h1", "g6h8"},
         "nrbbqrkn/pppppppp/8/8/8/8/PPPPPPPP/NRBBQRKN w - - 6 4"},
        {"nrbbqkrn/pppppppp/8/8/8/8/PPPPPPPP/NRBBQKRN w KQkq - 0 1",
         {"b2b3", "b7b6", "c1b2", "c8b7", "g2g3", "g7g6", "b2h8", "b7h1"},
         "nr1bqkrB/p1pppp1p/1p4p1/8/8/1P4P1/P1PPPP1P/NR1BQKRb w GBgb - 0 5"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setupPosition(c.fen), 1) << c.fen;
        for (const char* text : c.moves) {
            const Move m = legalMove(text);
            ASSERT_NE(m, 0u) << c.fen << " " << text;
            applyMove(m, board.sideToMove);
            board.sideToMove ^= 1;
        }
        const uint64_t byMoves = positionKey(board.sideToMove);
        EXPECT_EQ(board.pieceKey, pieceKeyFromScratch()) << c.reached;
        ASSERT_EQ(setupPosition(c.reached), 1) << c.reached;
        EXPECT_EQ(positionKey(board.sideToMove), byMoves) << c.reached;
    }
}

// A hash move is tried only when it is legal here: castling of the wrong
// geometry, through an occupied or attacked square, or to a rook without the
// right, is refused, and with the option off no Chess960 castling fits.
TEST_F(Chess960, HashMoveCastlingIsChecked) {
    ASSERT_EQ(setupPosition("4k3/8/8/8/8/8/8/1R2K1R1 w BG - 0 1"), 1);
    const Move queenSide = legalMove("e1b1");
    const Move kingSide = legalMove("e1g1");
    ASSERT_NE(queenSide, 0u);
    ASSERT_NE(kingSide, 0u);
    EXPECT_EQ(hashMoveFits(queenSide, White, 0), 1);
    EXPECT_EQ(hashMoveFits(kingSide, White, 0), 1);
    EXPECT_EQ(hashMoveFits(makeMove(sq("e1"), sq("g1"), king, White), White, 0), 0);

    ASSERT_EQ(setupPosition("4k3/8/8/8/8/8/8/1R2K1R1 w B - 0 1"), 1);
    EXPECT_EQ(hashMoveFits(kingSide, White, 0), 0);
    ASSERT_EQ(setupPosition("4k3/8/8/8/8/8/8/1R2KNR1 w BG - 0 1"), 1);
    EXPECT_EQ(hashMoveFits(kingSide, White, 0), 0);
    ASSERT_EQ(setupPosition("4k3/8/8/8/8/8/3r4/1R2K1R1 w BG - 0 1"), 1);
    EXPECT_EQ(hashMoveFits(kingSide, White, 0), 1);
    EXPECT_EQ(hashMoveFits(queenSide, White, 0), 0);

    chess960Castling = false;
    ASSERT_EQ(setupPosition("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1"), 1);
    EXPECT_EQ(hashMoveFits(kingSide, White, 0), 0);
    EXPECT_EQ(hashMoveFits(makeMove(sq("e1"), sq("g1"), king, White), White, 0), 1);
}

// What the user sees through UCI: castling read and written as the king
// taking its own rook, in the perft list, in bestmove and in the moves of a
// position; the castling words read too; the standard form refused.
TEST(Chess960Uci, CastlingIsTheKingTakingItsRook) {
    enginetest::WorkDir dir;
    const std::string on = "uci\nsetoption name UCI_Chess960 value true\n";
    struct Case {
        std::string input;
        std::vector<std::string> expected; // lines that begin with "bestmove" or "info string"
    } cases[] = {
        {"position fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1\ngo depth 1 searchmoves e1h1\n",
         {"bestmove e1h1"}},
        {"position fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1\ngo depth 1 searchmoves e1a1\n",
         {"bestmove e1a1"}},
        {"position startpos moves e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 e1h1 e8h8\n"
         "go depth 1 searchmoves f1e1\n",
         {"bestmove f1e1"}},
        {"position startpos moves e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 e1g1\n",
         {"info string illegal move e1g1, the moves after it are not played"}},
        {"position fen 1r2k1r1/8/8/8/8/8/8/1R2K1R1 w BGbg - 0 1 moves O-O-O e8f8\n"
         "go depth 1 searchmoves d1d7\n",
         {"bestmove d1d7"}},
        {"position fen 4k3/8/8/8/8/8/8/R3K3 w HA - 0 1\n",
         {"info string castling letters H name no rook to castle with, no right taken"}},
    };
    for (const Case& c : cases) {
        enginetest::EngineRun run = enginetest::runEngine(on + c.input, {}, dir.path(), 30000);
        std::vector<std::string> got;
        for (const std::string& line : enginetest::splitLines(run.out))
            if (line.rfind("bestmove", 0) == 0 || line.rfind("info string", 0) == 0)
                got.push_back(line);
        EXPECT_EQ(got, c.expected) << c.input;
    }
    // Switched off, castling is the king's two-square move as before.
    enginetest::EngineRun run = enginetest::runEngine(
        "uci\nposition fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1\ngo depth 1 searchmoves e1g1\n", {},
        dir.path(), 30000);
    EXPECT_NE(run.out.find("bestmove e1g1\n"), std::string::npos) << run.out;
}

// The book's games start from the standard position: with Chess960 on, a
// start position searches instead of answering from the book.
TEST(Chess960Uci, TheBookIsNotUsed) {
    enginetest::WorkDir dir("[White \"Marbeval 5.3.2 QV\"]\n1.e4 e5 2.Nf3 Nc6 *\n");
    enginetest::EngineRun run =
        enginetest::runEngine("uci\nposition startpos\ngo depth 2\n", {}, dir.path(), 30000);
    EXPECT_NE(run.out.find("info string book move e2e4"), std::string::npos) << run.out;
    run = enginetest::runEngine(
        "uci\nsetoption name UCI_Chess960 value true\nposition startpos\ngo depth 2\n", {},
        dir.path(), 30000);
    EXPECT_EQ(run.out.find("book move"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("info depth 2"), std::string::npos) << run.out;
}

// Chess960 is UCI's alone: the protocol-2 xboard side neither lists the
// option nor sets it, and castles as in chess.
TEST(Chess960Uci, XboardHasNoChess960) {
    enginetest::EngineRun run = enginetest::runEngine(
        "xboard\nprotover 2\noption UCI_Chess960=1\nsetboard 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1\n"
        "sd 1\ngo\n",
        {"--xboard2"});
    EXPECT_EQ(run.out.find("option=\"UCI_Chess960"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("telluser No such option: UCI_Chess960\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\nmove "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("move e1h1"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("move e1a1"), std::string::npos) << run.out;
}

} // namespace
