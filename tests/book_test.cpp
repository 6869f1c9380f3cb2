// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "notation/notation.h"
#include "protocol/protocol.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

using BookDir = enginetest::WorkDir;

// The book row as text: coordinate moves, "-1" for a word that was not move
// text, "0" where the row ends (or for a move that was not legal).
std::string bookRow(int game) {
    std::string text;
    for (int p = 0; p < 32; ++p) {
        Move m = bookGameMove(game, p);
        if (!text.empty()) text += ' ';
        if (m == static_cast<Move>(-1)) {
            text += "-1";
            continue;
        }
        if (m == 0) return text + "0";
        text += enginetest::moveText(m);
    }
    return text;
}

const char* ownWhite = "[White \"Marbeval 5.3.2 QV\"]\n[Black \"Fairy-Max\"]\n";
const char* ownBlack = "[White \"Fairy-Max\"]\n[Black \"Marbeval 5.3.2 QV\"]\n";
const char* twentyMoves = "1.e4 e5 2.Nf3 Nc6 3.Bb5 a6 4.Ba4 Nf6 5.O-O Be7 6.Re1 b5 7.Bb3 d6 "
                          "8.c3 O-O 9.h3 Nb8 10.d4 Nbd7 11.c4 c6 12.cxb5 axb5 13.Nc3 Bb7 "
                          "14.Bg5 b4 15.Nb1 h6 16.Bh4 c5 17.dxe5 Nxe4 18.Bxe7 Qxe7 "
                          "19.exd6 Qf6 20.Nbd2 Nxd6 *\n";
const char* twentyMovesRow =
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7 f1e1 b7b5 a4b3 d7d6 c2c3 e8g8 "
    "h2h3 c6b8 d2d4 b8d7 c3c4 c7c6 c4b5 a6b5 b1c3 c8b7 c1g5 b5b4 c3b1 h7h6 g5h4 c6c5";

} // namespace

class BookLoad : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { initializeEngine(); }

    // Loads the book from a directory holding content, from inside it.
    void load(const std::string& content) {
        const BookDir dir(content);
        enginetest::loadBookIn(dir, out, err);
    }

    // Every book table stays consistent: sides 0 to 2 and counts that match.
    void expectConsistent() {
        int counts[2] = {0, 0};
        for (int g = 0; g < bookGames; ++g) {
            ASSERT_GE(bookGameSide(g), 0);
            ASSERT_LE(bookGameSide(g), bookGameUnused);
            if (bookGameSide(g) != bookGameUnused) ++counts[bookGameSide(g)];
        }
        EXPECT_EQ(bookGamesOfSide(White), counts[White]);
        EXPECT_EQ(bookGamesOfSide(Black), counts[Black]);
        EXPECT_EQ(bookEnabled, counts[White] + counts[Black] > 0 ? 1 : 0);
    }

    std::string out, err;
};

// The stored rows, the engine's colour in each game and the counts.
TEST_F(BookLoad, StoresGamesWithTheEnginesColour) {
    struct Case {
        const char* name;
        std::string file;
        std::string row;
        int side, white, black;
    } cases[] = {
        {"own White game", std::string(ownWhite) + "\n1.e4 e5 2.Nf3 Nc6 *\n",
         "e2e4 e7e5 g1f3 b8c6 0", 0, 1, 0},
        {"own Black game", std::string(ownBlack) + "1.e4 e5 2.Nf3 Nc6 *\n", "e2e4 e7e5 g1f3 b8c6 0",
         1, 0, 1},
        {"unnamed game", "[White \"Fairy-Max\"]\n[Black \"Phalanx\"]\n1.d4 d5 *\n", "d2d4 d7d5 0",
         2, 0, 0},
        {"three plies", std::string(ownWhite) + "1.e4 e5 2.Nf3 *\n", "e2e4 e7e5 g1f3 0", 0, 1, 0},
        {"line without a star", std::string(ownBlack) + "1.c4 e5\n", "c2c4 e7e5 0", 1, 0, 1},
        {"twenty moves", std::string(ownBlack) + twentyMoves, twentyMovesRow, 1, 0, 1},
        {"eighth letter differs", "[Black \"Marbevax\"]\n1.e4 *\n", "e2e4 0", 1, 0, 1},
        {"six letters only", "[Black \"Marbev\"]\n1.e4 *\n", "e2e4 0", 2, 0, 0},
        {"self-play, Black tag last", "[White \"Marbeval\"]\n[Black \"Marbeval\"]\n1.e4 *\n",
         "e2e4 0", 1, 0, 1},
        {"self-play, White tag last", "[Black \"Marbeval\"]\n[White \"Marbeval\"]\n1.e4 *\n",
         "e2e4 0", 0, 1, 0},
        {"tag without a value", "[Black\n1.e4 *\n", "e2e4 0", 2, 0, 0},
    };
    for (const Case& c : cases) {
        load(c.file);
        EXPECT_EQ(bookRow(0), c.row) << c.name;
        EXPECT_EQ(bookGameSide(0), c.side) << c.name;
        EXPECT_EQ(bookGamesOfSide(White), c.white) << c.name;
        EXPECT_EQ(bookGamesOfSide(Black), c.black) << c.name;
        EXPECT_EQ(bookEnabled, c.white + c.black > 0 ? 1 : 0) << c.name;
        EXPECT_EQ(bookGameSide(1), bookGameUnused) << c.name;
        expectConsistent();
    }
}

// Every load ends in the start position with the engine playing Black at
// depth 32, with or without a file.
TEST_F(BookLoad, EndsInTheStartPosition) {
    for (const char* file : {"", "[Black \"Marbeval\"]\n1.e4 e5 2.Nf3 *\n"}) {
        setupPosition("8/8/8/4k3/8/8/8/4K3 w - - 0 1");
        engineSide = noSide;
        maxDepth = 7;
        load(file);
        EXPECT_EQ(engineSide, Black);
        EXPECT_EQ(maxDepth, 32);
        EXPECT_EQ(board.sideToMove, White);
        EXPECT_EQ(board.pieceBoards[pawn], 0x00ff00000000ff00ull);
        EXPECT_EQ(board.colorBoards[White], 0xffffull);
        EXPECT_EQ(board.moveCounter & plyIndexMask, 0);
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char pattern[] = "/tmp/marbeval-nobook-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ASSERT_EQ(chdir(pattern), 0);
    maxDepth = 7;
    loadBook();
    EXPECT_EQ(chdir(cwd), 0);
    rmdir(pattern);
    EXPECT_EQ(bookEnabled, 0);
    EXPECT_EQ(maxDepth, 32);
    EXPECT_EQ(engineSide, Black);
    expectConsistent();
}

// A move that fails is stored and reported; it is not played, and the line
// ends there, so the next game is read from the start position as usual.
TEST_F(BookLoad, FailedMovesAreStoredAndReported) {
    load(std::string(ownBlack) + "1.e4 e5 2.Nf6 Nc6 3.Bb5 *\n" + ownBlack + "1.e4 Xe5 2.Nf3 *\n" +
         ownBlack + "1.d4 d5 *\n");
    EXPECT_EQ(bookRow(0), "e2e4 e7e5 0");
    EXPECT_EQ(bookGameMove(0, 3), 0u);
    EXPECT_EQ(bookRow(1), "e2e4 -1 0");
    EXPECT_EQ(bookRow(2), "d2d4 d7d5 0");
    EXPECT_EQ(err, "Illegal move: Nf6\n");
    EXPECT_EQ(out, "UNKNOWN COMMAND: Xe5\n");
    EXPECT_EQ(bookGamesOfSide(Black), 3);
    expectConsistent();
}

// Hostile lines stay within the buffers and the tables.
TEST_F(BookLoad, HostileLinesStayBounded) {
    std::string longWord(200, 'e');
    std::string file = std::string(ownBlack) + "1." + longWord + " e5 *\n"; // row 0
    file += std::string(ownBlack) + "1.e4 " + longWord + "5 2.Nf3 *\n";     // row 1
    file += std::string(ownBlack) + "1-0\n";                                // row 2
    file += std::string(ownBlack) + "1. e4 e5 *\n";                         // row 3
    file += std::string(ownBlack) + "1.e4 e5 2.Nf3 1/2-1/2\n";              // row 4
    file += "[Black \"Marbeval" + std::string(3000, 'x') + "\"]\n";         // tag, then pieces
    file += "1.e4" + std::string(3000, ' ') + "e5 2.Nf3 *\n";               // row 5
    file += std::string("1.\xff\x80\x01 \x02\xfe *\n");                     // row 6
    file += std::string("1.e4\0 e5 2.Nf3 *\n", 17);                         // row 7
    file += std::string(ownBlack) + "1.e4 e5 *\n";                          // row 8
    load(file);
    EXPECT_EQ(bookRow(0), "-1 0");
    EXPECT_EQ(bookRow(1), "e2e4 -1 0");
    EXPECT_EQ(bookRow(2), "0");
    EXPECT_EQ(bookRow(3), "0");
    EXPECT_EQ(bookRow(4), "e2e4 e7e5 g1f3 -1 0");
    EXPECT_EQ(bookRow(5), "e2e4 0");
    EXPECT_EQ(bookRow(6), "-1 0");
    EXPECT_EQ(bookRow(7), "e2e4 0");
    EXPECT_EQ(bookRow(8), "e2e4 e7e5 0");
    EXPECT_EQ(bookGameSide(2), bookGameUnused);
    EXPECT_EQ(bookGameSide(5), 1);
    EXPECT_EQ(bookGameSide(8), 1);
    EXPECT_EQ(bookGameSide(9), bookGameUnused);
    expectConsistent();
}

// After a game move only the book games that follow it stay in use: game 0
// (White) goes on after e4, game 1 (Black) ends with it, game 2 (Black)
// starts with d4, and game 3 is another engine's.
TEST_F(BookLoad, KeepsOnlyTheGamesThatFollow) {
    load(std::string(ownWhite) + "1.e4 e5 *\n" + ownBlack + "1.e4 *\n" + ownBlack + "1.d4 d5 *\n" +
         "[White \"Fairy-Max\"]\n1.e4 e5 *\n");
    ASSERT_EQ(bookGamesOfSide(White), 1);
    ASSERT_EQ(bookGamesOfSide(Black), 2);
    playGameMove(bookGameMove(0, 0));
    EXPECT_EQ(bookGameSide(0), White);
    EXPECT_EQ(bookGameSide(1), bookGameUnused);
    EXPECT_EQ(bookGameSide(2), bookGameUnused);
    EXPECT_EQ(bookGameSide(3), bookGameUnused);
    EXPECT_EQ(bookGamesOfSide(White), 1);
    EXPECT_EQ(bookGamesOfSide(Black), 0);
    expectConsistent();
}

// Beyond ply 32 no book game can follow; the last row of the table is dropped
// without reading past it.
TEST_F(BookLoad, GamesEndAtTheirThirtySecondPly) {
    std::string file;
    for (int g = 0; g < bookGames - 1; ++g) file += "1.e4 e5 *\n";
    load(file + ownWhite + "1.e4 e5 *\n");
    ASSERT_EQ(bookGameSide(bookGames - 1), White);
    setupPosition("4k3/8/8/8/8/8/4P3/R3K3 w - - 0 40");
    bookEnabled = 1;
    char rookMove[] = "Ra2";
    playGameMove(static_cast<Move>(readMoveText(rookMove, White, 0)));
    EXPECT_EQ(bookGameSide(bookGames - 1), bookGameUnused);
    EXPECT_EQ(bookGamesOfSide(White), 0);
}

// Reading stops after the 1024th move line.
TEST_F(BookLoad, KeepsAtMost1024Games) {
    std::string file;
    for (int g = 0; g < 1024; ++g) file += std::string(ownBlack) + "1.e4 e5 *\n";
    file += std::string(ownWhite) + "1.d4 d5 *\n";
    load(file);
    EXPECT_EQ(bookGamesOfSide(Black), 1024);
    EXPECT_EQ(bookGamesOfSide(White), 0);
    EXPECT_EQ(bookRow(1023), "e2e4 e7e5 0");
    expectConsistent();
}

// The book in play: the engine follows a game of its colour with zero
// summaries, searches once the line has run out, and never plays an entry
// that is not a legal move. With pondering allowed it does not ponder while
// the book is in use, though an earlier game (1. Nf3, searched, expecting
// 2. d3) left an expected reply that is legal after 1. e4 c5: nothing comes
// between the book moves.
TEST(BookPlay, FollowsTheBookThenSearches) {
    BookDir dir(std::string(ownBlack) + "1.e4 c5 2.Nf3 d6 *\n");
    for (const char* before : {"", "sd 2\ng1f3\nnew\nhard\n"}) {
        SCOPED_TRACE(before);
        enginetest::EngineRun run = enginetest::runEngine(
            std::string(before) + "sd 2\ne2e4\ng1f3\nd2d4\nquit\n", {}, dir.path());
        ASSERT_FALSE(run.timedOut);
        const std::string zeros = "\nkibitz W: 0 Nodes: 0 QNodes: 0 Evals: 0 cs: 0 knps: 0\n";
        const std::string book = "move c7c5\n" + zeros + "move d7d6\n" + zeros;
        const size_t start = *before ? run.out.find("move c7c5\n") : 0;
        ASSERT_NE(start, std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(start, book.size()), book) << run.out;
        std::string rest = run.out.substr(start + book.size());
        // Two thinking lines, the searched move, an empty line and a summary that
        // counts nodes.
        std::istringstream lines(rest);
        std::string one, two, move, empty, summary;
        std::getline(lines, one), std::getline(lines, two), std::getline(lines, move);
        std::getline(lines, empty), std::getline(lines, summary);
        EXPECT_EQ(one.substr(0, 3), " 1 ") << rest;
        EXPECT_EQ(two.substr(0, 3), " 2 ") << rest;
        EXPECT_EQ(move.substr(0, 5), "move ") << rest;
        EXPECT_TRUE(enginetest::isCoordinateMove(move.substr(5))) << rest;
        EXPECT_EQ(empty, "") << rest;
        int score = 0;
        unsigned long nodes = 0;
        EXPECT_EQ(sscanf(summary.c_str(), "kibitz W: %d Nodes: %lu", &score, &nodes), 2) << rest;
        EXPECT_GT(nodes, 0u) << rest;
    }
}

TEST(BookPlay, SkipsEntriesThatAreNotLegalMoves) {
    // Seven rows hold a Black reply that is no move (stored as -1, which the
    // pruning keeps); the one good row must be found whichever row is drawn.
    std::string file;
    for (int g = 0; g < 7; ++g) file += std::string(ownBlack) + "1.e4 Xe5 *\n";
    file += std::string(ownBlack) + "1.e4 e5 2.Nf3 Nc6 *\n";
    BookDir dir(file);
    for (int run = 0; run < 4; ++run) {
        enginetest::EngineRun r = enginetest::runEngine("sd 2\ne2e4\ng1f3\nquit\n", {}, dir.path());
        ASSERT_FALSE(r.timedOut);
        EXPECT_NE(r.out.find("move e7e5\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("move b8c6\n"), std::string::npos) << r.out;
    }
}
