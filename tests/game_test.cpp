// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "notation/notation.h"
#include "protocol/protocol.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

// Plays moves on the engine's global board and checks the code that playGameMove returns and the
// line it prints when a game ends. The table test and the tests after it go through play, which
// parses a move for the side to move, makes it and captures the output. Since board, ponder flag
// and search tables are shared, each fixture test sets up its own position and TearDown restores
// the start. The last test sends whole games to the real binary instead and compares its output.
struct Played {
    int code;
    std::string out;
};

// Plays one move text for the side to move through playGameMove, capturing
// what it prints.
Played play(const std::string& text) {
    char buffer[256];
    snprintf(buffer, sizeof buffer, "%s", text.c_str());
    int m = readMoveText(buffer, board.sideToMove, 0);
    // ASSERT_GT needs a void function, so an EXPECT records the failure and the next line returns
    // early. No case expects -99, so the caller's comparison fails as well.
    EXPECT_GT(m, 0) << text;
    if (m <= 0) return {-99, ""};
    // Capture starts after parsing, so the string holds just what playGameMove prints.
    testing::internal::CaptureStdout();
    int code = playGameMove(static_cast<Move>(m));
    return {code, testing::internal::GetCapturedStdout()};
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

} // namespace

class Game : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { initializeEngine(); }
    void TearDown() override {
        // The pondering test leaves this flag at 1, which would switch off adjudication in
        // whichever test runs next.
        ponderActive = 0;
        setupPosition(startFen);
    }
};

TEST_F(Game, Adjudication) {
    struct Case {
        const char* name;
        const char* fen;
        const char* moves;
        int code; // of the last move; every earlier one returns 0 silently
        const char* line;
    } cases[] = {
        {"fool's mate", startFen, "f3 e5 g4 Qh4", 5, "0-1 {Black mates}\n"},
        {"back-rank mate", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "Rd8", 6,
         "1-0 {White mates}\n"},
        {"stalemate before the fifty-move rule", "7k/8/8/6Q1/8/8/8/K7 w - - 99 80", "Qg6", 4,
         "1/2-1/2 {Stalemate}\n"},
        // The position after 1. e4 e5 carries the en-passant square e6 in its
        // key, so the first position to stand three times is the one after 2. Nf3.
        {"threefold repetition", startFen, "e4 e5 Nf3 Nc6 Ng1 Nb8 Nf3 Nc6 Ng1 Nb8 Nf3", 1,
         "1/2-1/2 {Draw by Repetition}\n"},
        {"second occurrence only", startFen, "e4 e5 Nf3 Nc6 Ng1 Nb8 Nf3", 0, ""},
        {"repetition scan wraps below ply 0", "4k3/8/8/8/8/8/8/R3K3 w - - 60 1",
         "Ra2 Kd8 Ra1 Ke8 Ra2 Kd8 Ra1 Ke8 Ra2", 1, "1/2-1/2 {Draw by Repetition}\n"},
        // The third time comes with the hundredth half-move: the fifty-move
        // rule is tested first.
        {"fifty moves before repetition", "4k3/8/8/8/8/8/8/R3K3 w - - 91 1",
         "Ra2 Kd8 Ra1 Ke8 Ra2 Kd8 Ra1 Ke8 Ra2", 2, "1/2-1/2 {Draw by Fifty Move Rule}\n"},
        {"fifty moves", "4k3/8/8/8/8/8/4P3/R3K3 w - - 99 70", "Ra2", 2,
         "1/2-1/2 {Draw by Fifty Move Rule}\n"},
        // A mate given by the move that completes the fifty moves stands, and
        // so does one given after them, when no draw was claimed.
        {"mate on the fiftieth move", "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 99 80", "Ra8", 6,
         "1-0 {White mates}\n"},
        {"mate after the fifty moves", "k7/8/1K6/8/8/8/8/6Q1 w - - 100 1", "Qg8", 6,
         "1-0 {White mates}\n"},
        {"pawn move resets the count", "4k3/8/8/8/8/8/4P3/R3K3 w - - 99 70", "e3", 0, ""},
        {"ninety-nine half-moves", "4k3/8/8/8/8/8/4P3/R3K3 w - - 98 70", "Ra2", 0, ""},
        {"bishop against king", "4k3/8/8/8/8/7r/8/4KB2 w - - 5 40", "Bxh3", 3,
         "1/2-1/2 {Insufficient material}\n"},
        {"bishops on squares of one colour", "4k3/8/8/8/8/3b3r/8/4KB2 w - - 5 40", "Bxh3", 3,
         "1/2-1/2 {Insufficient material}\n"},
        // A mate is still possible: no claim.
        {"bishop against knight", "4k3/8/8/8/3n4/7r/8/4KB2 w - - 5 40", "Bxh3", 0, ""},
        {"two knights", "4k3/8/8/8/8/5r2/8/1N2K1N1 w - - 5 40", "Nxf3", 0, ""},
        {"bare kings tested only after the capture", "4k3/8/8/8/8/8/8/4K3 w - - 10 40", "Kd1", 0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(setupPosition(c.fen), 1);
        std::vector<std::string> moves = words(c.moves);
        for (size_t i = 0; i < moves.size(); ++i) {
            Played p = play(moves[i]);
            bool last = i + 1 == moves.size();
            EXPECT_EQ(p.code, last ? c.code : 0) << moves[i];
            EXPECT_EQ(p.out, last ? c.line : "") << moves[i];
        }
    }
}

TEST_F(Game, PonderingOnlyTellsWhetherThereIsAReply) {
    setupPosition(startFen);
    play("f3");
    play("e5");
    ponderActive = 1;
    Played quiet = play("g4");
    Played mate = play("Qh4");
    EXPECT_EQ(quiet.code, 0);
    // The same mate returns 5 and prints a result when not pondering.
    EXPECT_EQ(mate.code, 1);
    EXPECT_EQ(mate.out, "");
    // A draw is not adjudicated while pondering.
    setupPosition("4k3/8/8/8/8/8/4P3/R3K3 w - - 99 70");
    // The table's "fifty moves" case returns 2 for this very position and move.
    EXPECT_EQ(play("Ra2").code, 0);
}

TEST_F(Game, RecordsKeysAndRealignsTheSearchTables) {
    setupPosition(startFen);
    // Distinct values 1 to 128 make a shift visible: moving down one slot puts 2 in slot 0 and 128
    // in slot 126, while slot 127 keeps its 128.
    for (int i = 0; i < 128; ++i) searchThread.killerMoves[i] = static_cast<Move>(i + 1);
    for (auto& h : searchThread.historyScores) h = 5;
    // Starting at the limit shows that another move does not push the count past it.
    board.recordedPlies = maxRecordedPlies;
    play("e4");
    EXPECT_EQ(searchThread.killerMoves[0], 2u);
    EXPECT_EQ(searchThread.killerMoves[126], 128u);
    EXPECT_EQ(searchThread.killerMoves[127], 128u);
    for (auto h : searchThread.historyScores) ASSERT_EQ(h, 0);
    EXPECT_EQ(board.keyHistory[1], positionKey(Black));
    EXPECT_EQ(board.sideToMove, Black);
    EXPECT_EQ(board.recordedPlies, maxRecordedPlies);
    // The legal replies are left in list 0.
    EXPECT_EQ(moveLists.plyMoveCount[0], 20);
}

TEST(GameBinary, MateAndDrawLinesReachTheInterface) {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char dir[] = "/tmp/marbeval-game-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    auto r =
        enginetest::runEngine("force\nf3\ne5\ng4\nQh4\nnew\nforce\ne4\ne5\nNf3\nNc6\nNg1\nNb8\n"
                              "Nf3\nNc6\nNg1\nNb8\nNf3\nquit\n",
                              {}, dir);
    EXPECT_EQ(r.out, "0-1 {Black mates}\n1/2-1/2 {Draw by Repetition}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The engine's own move that mates with the fiftieth move is played and
// announced as mate; a move that only completes the fifty moves is a draw.
TEST(GameBinary, EngineMateOnTheFiftiethMoveIsAnnounced) {
    struct Case {
        const char* fen;
        const char* out;
    } cases[] = {
        {"k7/8/1K6/8/8/8/8/6Q1 w - - 99 1", "move g1g8\n1-0 {White mates}\n"},
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 99 80", "move a1a8\n1-0 {White mates}\n"},
        {"k7/8/1K6/8/8/8/8/6Q1 w - - 100 1", "move g1g8\n1-0 {White mates}\n"},
        {"7k/8/6K1/8/8/8/8/R7 b - - 99 80", "move h8g8\n1/2-1/2 {Draw by Fifty Move Rule}\n"},
    };
    for (const Case& c : cases) {
        enginetest::WorkDir dir;
        auto r = enginetest::runEngine(
            "force\nsetboard " + std::string(c.fen) + "\nnopost\nsd 5\ngo\nquit\n", {}, dir.path());
        EXPECT_EQ(r.out, c.out) << c.fen;
        EXPECT_EQ(r.err, "") << c.fen;
        EXPECT_EQ(r.status, 0) << c.fen;
    }
}
