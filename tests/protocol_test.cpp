// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "notation/notation.h"
#include "protocol/protocol.h"
#include "tests/engine_process.h"

namespace {

// A fresh empty working directory, so that no book file is found.
std::string emptyWorkDir() {
    char path[] = "/tmp/marbeval-protocol-XXXXXX";
    const char* made = mkdtemp(path);
    return made != nullptr ? made : "";
}

enginetest::EngineRun run(const std::string& input, const std::vector<std::string>& args = {}) {
    return enginetest::runEngine(input, args, emptyWorkDir());
}

std::string unknown(const std::string& text) { return "UNKNOWN COMMAND: " + text + "\n"; }

} // namespace

TEST(ProtocolBinary, FeatureLineEachTimeAsked) {
    auto r = run("xboard\nprotover 2\nxboard\nquit\n");
    EXPECT_EQ(r.out, std::string(featureLine) + featureLine);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(ProtocolBinary, CommandsMatchByPrefix) {
    // "quitx" is "quit"; nothing after it runs.
    auto r = run("xboardfoo\nquitx\nxboard\n");
    EXPECT_EQ(r.out, featureLine);
    EXPECT_EQ(r.status, 0);
}

TEST(ProtocolBinary, UnknownTextIsEchoedWithItsNewline) {
    auto r = run("hello world\n\nfoo");
    EXPECT_EQ(r.out, unknown("hello world\n") + unknown("\n") + unknown("foo"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(ProtocolBinary, AcceptedCommandsPrintNothing) {
    auto r = run("force\nresult 1-0 {x}\notim 100\ndraw\nbk\nhint\ncomputer\nprotover 2\n"
                 "accepted setboard\nrandom\nrating 2000 1900\nname Someone\npost\nnopost\n"
                 "easy\nhard\nundo\nremove\nsd 5\nst 3\ntime 500\nlevel 40 5 0\nnew\nforce\n"
                 "sd 0\nperft\ndivide\nquit\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(ProtocolBinary, EndOfInputEndsTheProcess) {
    for (const char* input : {"", "force\n", "force\ne2e4", "xboard\nnew\n"}) {
        auto r = run(input);
        EXPECT_FALSE(r.timedOut) << input;
        EXPECT_EQ(r.status, 0) << input;
    }
}

TEST(ProtocolBinary, PerftAndDivideUseTheDepthSetting) {
    auto r = run("sd 3\nperft\nsd 1\ndivide\nquit\n");
    const std::string perft = "Depth: 1 Nodes: 20\nDepth: 2 Nodes: 400\nDepth: 3 Nodes: 8902\n";
    ASSERT_EQ(r.out.substr(0, perft.size()), perft);
    // Then one divide line per root move, each counted 1, and no total.
    std::string divide = r.out.substr(perft.size());
    size_t lines = 0;
    for (char c : divide) lines += c == '\n';
    EXPECT_EQ(lines, 20u);
    EXPECT_NE(divide.find("e2e4 1\n"), std::string::npos);
    EXPECT_EQ(divide.find("Depth"), std::string::npos);
}

TEST(ProtocolBinary, MovesAreCheckedAndUndone) {
    // e2e5 is illegal; undo gives e2e4 back; remove takes two plies back, but
    // leaves a single recorded ply alone so the same side stays to move.
    auto r = run("force\ne2e5\ne2e4\nundo\ne2e4\ne7e5\nremove\ne2e4\nremove\ne7e5\nundo\nundo\n"
                 "e2e4\nquit\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Illegal move: e2e5\n\n");
}

TEST(ProtocolBinary, RefusedPositionTextBlocksMovesUntilAValidOne) {
    auto r = run("force\nsetboard xyz\ne2e4\ngo\nhello\n"
                 "setboard rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"
                 "setboard 8/8/8/8/8/8/8/8 w - - 0 1\nsetboard\n"
                 "setboard 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\ne2e4\ne2e4\nquit\n");
    const std::string refused = "tellusererror Illegal position\n";
    EXPECT_EQ(r.out, refused + unknown("hello\n") + refused + refused + refused);
    // The second e2e4 is Black's, after the first was played.
    EXPECT_EQ(r.err, "Illegal move: e2e4\n\nIllegal move: e2e4\n\n");
    EXPECT_EQ(r.status, 0);
}

// Positions that can be placed but that no game reaches are refused too: the
// side that has just moved left in check, or more material than promotions
// can give. Nothing is played or counted in them.
TEST(ProtocolBinary, UnreachablePositionsAreRefused) {
    struct Case {
        const char* fen;
        bool refused;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4KR2 b - - 0 1", false},           // an ordinary position
        {"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", true},           // Black in check, White to move
        {"3kK3/8/8/8/8/8/8/8 w - - 0 1", true},              // kings side by side
        {"4k3/8/8/8/8/8/8/QQQQKQQQ w - - 0 1", false},       // seven queens: promotions can
        {"4k3/8/8/8/8/8/QQQQQQQQ/QQQQKQQQ w - - 0 1", true}, // fifteen queens cannot
        {"4k3/8/8/8/8/8/8/P3K3 w - - 0 1", true},            // a pawn on the first rank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto r = run(std::string("force\nsetboard ") + c.fen + "\nsd 1\nperft\ngo\nquit\n");
        bool saysRefused = r.out.rfind("tellusererror Illegal position\n", 0) == 0;
        EXPECT_EQ(saysRefused, c.refused) << r.out;
        if (c.refused) {
            EXPECT_EQ(r.out.find("Depth: 1"), std::string::npos);
            EXPECT_EQ(r.out.find("move "), std::string::npos);
        }
        EXPECT_EQ(r.status, 0);
    }
}

TEST(ProtocolBinary, NewGameAfterRefusedPositionPlaysAgain) {
    // "go" is refused in the refused position; after "new" the engine answers.
    auto r = run("sd 1\nsetboard xyz\ngo\nnew\nsd 1\ne2e4\nquit\n");
    EXPECT_EQ(r.out.rfind("tellusererror Illegal position\n", 0), 0u);
    EXPECT_EQ(r.out.find("move "), r.out.rfind("move "));
    EXPECT_NE(r.out.find("move "), std::string::npos);
}

TEST(ProtocolBinary, LongLinesArriveInPiecesOf254) {
    std::string a(1000, 'a');
    auto r = run("xboard" + std::string(300, 'x') + "\n" + a + "\nquit\n");
    std::string expected = featureLine + unknown(std::string(52, 'x') + "\n");
    for (int i = 0; i < 3; ++i) expected += unknown(std::string(254, 'a'));
    expected += unknown(std::string(238, 'a') + "\n");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 0);
}

TEST(ProtocolBinary, HighBytesAreHarmless) {
    // A byte of 128 or more after a square ends the move text like a blank.
    auto r = run("force\n\xff\xfe\x80\ne4\xc3\xa9\ne2e4\nsd\xff 3\nquit\n");
    EXPECT_EQ(r.out, unknown("\xff\xfe\x80\n"));
    EXPECT_EQ(r.err, "Illegal move: e2e4\n\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ProtocolBinary, CastlingTextIsRewrittenInTheMessage) {
    auto r = run("force\nO-O\nO-O-O+\nquit\n");
    EXPECT_EQ(r.err, "Illegal move: Kg1\nIllegal move: Kc1\n");
}

// A castling right of a position text counts only with its king and rook on
// their squares: a rook that arrives there later gives no right back.
TEST(ProtocolBinary, CastlingRightsNeedTheirKingAndRook) {
    struct Case {
        const char* fen;
        const char* moves;
        const char* err;
    } cases[] = {
        {"4k3/8/8/8/8/8/7R/4K3 w K - 0 1", "h2h1\ne8d8\ne1g1\n", "Illegal move: e1g1\n\n"},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1\n", ""},
        {"4k3/8/8/8/8/8/8/R3K2n w KQ - 0 1", "e1g1\ne1c1\n", "Illegal move: e1g1\n\n"},
        {"r3k3/8/8/8/8/8/8/4K3 b kq - 0 1", "e8g8\ne8c8\n", "Illegal move: e8g8\n\n"},
        {"r4k1r/8/8/8/8/8/8/4K3 b kq - 0 1", "f8e8\ne1d1\ne8g8\n", "Illegal move: e8g8\n\n"},
    };
    for (const Case& c : cases) {
        auto r = run(std::string("force\nsetboard ") + c.fen + "\n" + c.moves + "quit\n");
        EXPECT_EQ(r.out, "") << c.fen;
        EXPECT_EQ(r.err, c.err) << c.fen;
    }
}

TEST(ProtocolBinary, GameEndingInputMoveStopsTheEngine) {
    // The engine plays Black after "new"; White's mating move ends the game,
    // and the engine must not try to move in the mated position.
    auto r = run("new\nsetboard 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1\nRd8\nquit\n");
    EXPECT_EQ(r.out, "1-0 {White mates}\n");
    EXPECT_EQ(r.err, "");
}

class ProtocolCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { initializeEngine(); }
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        maxDepth = 32, clockCentis = 30000, movesPerControl = 0, incrementSeconds = 0;
        fixedMoveSeconds = 0, engineSide = noSide, postOutput = 1, ponderEnabled = 0;
        ponderActive = 0, ponderMove = 0, positionRejected = 0;
        pendingLine[0] = 0;
        setupPosition(startFen);
    }
    static int command(const char* text) {
        char line[256];
        snprintf(line, sizeof line, "%s", text);
        return handleCommand(line);
    }
};

TEST_F(ProtocolCommands, NumberSettings) {
    struct Case {
        const char* line;
        int* setting;
        int expected;
    } cases[] = {
        {"sd 7\n", &maxDepth, 7},
        {"sd\n", &maxDepth, 32},
        {"sd", &maxDepth, 32},
        {"sd x\n", &maxDepth, 32},
        {"sd -2\n", &maxDepth, -2},
        {"st 5\n", &fixedMoveSeconds, 5},
        {"st 5\n", &maxDepth, 32},
        {"st", &fixedMoveSeconds, 0},
        {"time 12345\n", &clockCentis, 12345},
        {"time", &clockCentis, 30000},
        {"time\n", &clockCentis, 30000},
        {"level 40 5 0\n", &movesPerControl, 40},
        {"level 40 5 7\n", &incrementSeconds, 7},
        {"level 0 2 12\n", &movesPerControl, 0},
        {"level 40 5:30 0\n", &movesPerControl, 40},
        {"level", &movesPerControl, 0},
        // Numbers beyond the int range are limited to it.
        {"sd 99999999999\n", &maxDepth, INT_MAX},
        {"time -99999999999\n", &clockCentis, INT_MIN},
        {"level 2147483648 5 0\n", &movesPerControl, INT_MAX},
        {"st 99999999999\n", &fixedMoveSeconds, INT_MAX},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(command(c.line), resultDone) << c.line;
        EXPECT_EQ(*c.setting, c.expected) << c.line;
    }
    // The base is minutes or minutes:seconds and the increment follows it; an
    // increment that is missing or not a number leaves the last one in force.
    struct Increment {
        const char* line;
        int expected;
    } increments[] = {
        {"level 40 5:30 0\n", 0}, {"level 40 0:10 0\n", 0}, {"level 0 2:30 5\n", 5},
        {"level 40 5 0\n", 0},    {"level 40 5 x\n", 9},    {"level 40 5:30\n", 9},
        {"level 40 x 3\n", 9},
    };
    for (const Increment& c : increments) {
        SetUp();
        incrementSeconds = 9;
        command(c.line);
        EXPECT_EQ(incrementSeconds, c.expected) << c.line;
    }
}

TEST_F(ProtocolCommands, FlagsAndSides) {
    command("hard");
    EXPECT_EQ(ponderEnabled, 1);
    command("easy");
    EXPECT_EQ(ponderEnabled, 0);
    command("nopost\n");
    EXPECT_EQ(postOutput, 0);
    command("post\n");
    EXPECT_EQ(postOutput, 1);
    command("go\n");
    EXPECT_EQ(engineSide, White);
    command("force\n");
    EXPECT_EQ(engineSide, noSide);
    // While pondering the expected reply stands on the board: "go" takes the
    // side that is really to move.
    ponderActive = 1;
    command("go\n");
    EXPECT_EQ(engineSide, Black);
}

TEST_F(ProtocolCommands, ResultCodes) {
    struct Case {
        const char* line;
        int code;
    } cases[] = {
        {"quit\n", resultQuit},      {"quitx", resultQuit},     {"new\n", resultNew},
        {"remove\n", resultRemove},  {"xboard\n", resultDone},  {"e2e4\n", resultNone},
        {"\n", resultNone},          {"", resultNone},          {"q", resultNone},
        {"levex 1 2 3", resultDone}, {"lev 1 2 3", resultNone},
    };
    for (const Case& c : cases) EXPECT_EQ(command(c.line), c.code) << c.line;
}

TEST_F(ProtocolCommands, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int depth;
        int clock;
        int side;
        int pieces; // pieces on the board afterwards
    } cases[] = {
        {{}, 32, 30000, 1, 32},
        {{"-sd"}, 32, 99999999, 1, 32},
        {{"-sdx", "6"}, 6, 99999999, 1, 32},
        {{"-sd", "x", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"}, 32, 99999999, -1, 2},
        {{"-sd", "6", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "more"}, 6, 99999999, -1, 2},
        {{"-s", "6"}, 32, 30000, 1, 32},
        {{"sd", "6"}, 32, 30000, 1, 32},
    };
    for (const Case& c : cases) {
        SetUp();
        engineSide = 1;
        std::vector<std::string> copy = c.args;
        std::vector<char*> argv = {const_cast<char*>("marbeval")};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        applyCommandLine(static_cast<int>(copy.size() + 1), argv.data());
        EXPECT_EQ(maxDepth, c.depth);
        EXPECT_EQ(clockCentis, c.clock);
        EXPECT_EQ(engineSide, c.side);
        EXPECT_EQ(bitCount(board.colorBoards[White] | board.colorBoards[Black]), c.pieces);
    }
}

TEST(ProtocolBinary, EndOfInputWhileThinkingPlaysTheMoveAndEnds) {
    auto r = run("e2e4\n");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("move "), std::string::npos);
}

namespace {

// Runs handleSearchInput with text waiting on standard input (the end of
// input after it), restoring the real standard input afterwards.
int searchInput(const std::string& text) {
    int fds[2];
    if (pipe(fds) != 0) return -99;
    if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -99;
    close(fds[1]);
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    int stop = handleSearchInput();
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
    return stop;
}

} // namespace

class ProtocolPonderInput : public ProtocolCommands {
  protected:
    // The engine (White) has played e2e4 and ponders on the expected e7e5.
    void SetUp() override {
        reset();
        char e4[] = "e2e4", e5[] = "e7e5";
        playGameMove(static_cast<Move>(readMoveText(e4, White, 0)));
        expected = static_cast<Move>(readMoveText(e5, Black, 0));
        ponderEnabled = 1;
        ponderActive = 1;
        playGameMove(expected);
        ponderMove = expected;
        engineSide = White;
        pendingLine[0] = 0;
    }
    Move expected = 0;
};

TEST_F(ProtocolPonderInput, LinesDuringAPonderSearch) {
    struct Case {
        const char* line;
        int stop;
        const char* pending; // what stays for the main loop
        int stillPondering;
        int hit; // the expected move was confirmed
    } cases[] = {
        {"time 100\n", 0, "", 1, 0},
        {"otim 100\n", 0, "", 1, 0},
        {"post\n", 0, "", 1, 0},
        {"force\n", 1, "", 0, 0},
        {"go\n", 1, "", 0, 0},
        {"easy\n", 1, "", 0, 0},
        {"quit\n", 1, "quit\n", 0, 0},
        {"new\n", 1, "new\n", 0, 0},
        {"remove\n", 1, "remove\n", 0, 0},
        {"undo\n", 1, "undo\n", 0, 0},
        {"perft\n", 1, "perft\n", 0, 0},
        {"divide\n", 1, "divide\n", 0, 0},
        // The board "eval" reads is the one without the expected reply.
        {"eval\n", 1, "eval\n", 0, 0},
        {"setboard 4k3/8/8/8/8/8/8/4K3 w - - 0 1\n", 1, "setboard 4k3/8/8/8/8/8/8/4K3 w - - 0 1\n",
         0, 0},
        {"e7e5\n", 0, "", 0, 1},
        {"e5\n", 0, "", 0, 1},
        {"Pe5+\n", 0, "", 0, 1},
        {"d7d5\n", 1, "d7d5\n", 0, 0},
        {"e7e6\n", 1, "e7e6\n", 0, 0},
        {"hello\n", 1, "hello\n", 0, 0},
        {"", 1, "quit\n", 0, 0}, // end of input
    };
    for (const Case& c : cases) {
        SetUp();
        int counter = board.moveCounter;
        EXPECT_EQ(searchInput(c.line), c.stop) << c.line;
        EXPECT_STREQ(pendingLine, c.pending) << c.line;
        EXPECT_EQ(ponderActive, c.stillPondering) << c.line;
        EXPECT_EQ(ponderMove, c.hit ? 0u : expected) << c.line;
        // Nothing touches the board while the search's moves stand on it.
        EXPECT_EQ(board.moveCounter, counter) << c.line;
    }
    SetUp();
    searchInput("time 100\n");
    EXPECT_EQ(clockCentis, 100);
    SetUp();
    searchInput("go\n");
    EXPECT_EQ(engineSide, Black);
    SetUp();
    searchInput("easy\n");
    EXPECT_EQ(ponderEnabled, 0);
}

TEST_F(ProtocolPonderInput, OwnSearchStopsWithoutReading) {
    ponderActive = 0;
    EXPECT_EQ(searchInput("time 100\n"), 1);
    EXPECT_EQ(clockCentis, 30000);
    EXPECT_STREQ(pendingLine, "");
}

namespace {

size_t moveLines(const std::string& out) {
    size_t n = 0;
    for (size_t at = out.find("move "); at != std::string::npos; at = out.find("move ", at + 1))
        n += at == 0 || out[at - 1] == '\n';
    return n;
}

} // namespace

TEST(ProtocolBinary, RealExchanges) {
    const std::string mateInOne = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        size_t moves; // "move " lines printed
        std::string tail;
    } cases[] = {
        {"the engine answers as Black", {}, "sd 1\ne2e4\nquit\n", 1, ""},
        {"go hands the engine the side to move", {}, "sd 1\ngo\nquit\n", 1, ""},
        {"force only records", {}, "force\ne2e4\ne7e5\nquit\n", 0, ""},
        {"remove takes back the engine's reply and the move",
         {},
         "sd 1\ne2e4\nremove\ne2e4\nquit\n",
         2,
         ""},
        {"undo hands the move back to the engine", {}, "sd 1\ne2e4\nundo\nquit\n", 2, ""},
        {"new makes the engine Black again", {}, "sd 1\ngo\nnew\nsd 1\ne2e4\nquit\n", 2, ""},
        {"a command-line position waits for go", {"-sd", "2", mateInOne}, "quit\n", 0, ""},
        {"a command-line position with go",
         {"-sd", "2", mateInOne},
         "go\nquit\n",
         1,
         "1-0 {White mates}\n"},
        {"setboard then go",
         {},
         "force\nsetboard " + mateInOne + "\nsd 2\ngo\nquit\n",
         1,
         "1-0 {White mates}\n"},
    };
    for (const Case& c : cases) {
        auto r = run(c.input, c.args);
        EXPECT_EQ(moveLines(r.out), c.moves) << c.name << "\n" << r.out;
        EXPECT_TRUE(r.out.size() >= c.tail.size() &&
                    r.out.compare(r.out.size() - c.tail.size(), c.tail.size(), c.tail) == 0)
            << c.name << "\n"
            << r.out;
        if (!c.tail.empty()) {
            EXPECT_NE(r.out.find("move d1d8\n"), std::string::npos) << c.name;
        }
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

namespace {

// The "d" answer for a position, with the key the engine computes for it.
std::string boardText(const std::vector<std::string>& ranks, const std::string& fen) {
    setupPosition(fen.c_str());
    std::string text;
    for (size_t i = 0; i < ranks.size(); ++i)
        text += std::to_string(8 - i) + "  " + ranks[i] + "\n";
    char key[32];
    snprintf(key, sizeof key, "%016llX",
             static_cast<unsigned long long>(positionKey(board.sideToMove)));
    return text + "   a b c d e f g h\n\nFen: " + fen +
           "\nSide to move: " + (board.sideToMove == White ? "white" : "black") + "\nKey: " + key +
           "\n";
}

} // namespace

// FEN text of the position as set up: castling rights, an en-passant square
// that can be taken, both counters.
TEST_F(ProtocolCommands, PositionFenIsTheFenSetUp) {
    for (const char* fen :
         {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
          "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
          "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 7 40", "8/8/8/8/8/2k5/8/K2q4 w - - 99 120",
          "4k3/8/8/8/8/8/8/4K2R w K - 0 1"}) {
        ASSERT_TRUE(setupPosition(fen));
        EXPECT_EQ(positionFen(), fen);
    }
    // Chess960 castling names the rooks by file (Shredder-FEN).
    chess960Castling = true;
    ASSERT_TRUE(setupPosition("1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1"));
    EXPECT_EQ(positionFen(), "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1");
    chess960Castling = false;
}

// After a double step the board holds the en-passant square; the openings for
// self-play name it only where a pawn of the side to move stands beside it.
TEST_F(ProtocolCommands, PositionFenEnPassantField) {
    struct Case {
        const char* fen;
        const char* move;
        const char* asHeld;
        const char* whenTakeable;
    };
    const Case cases[] = {
        {startFen, "e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        {"rnbqkbnr/ppp1pppp/8/8/3p4/8/PPPPPPPP/RNBQKBNR w KQkq - 0 3", "e2e4",
         "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3",
         "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3"},
        // A pawn on the far edge file is not beside the h-pawn.
        {"rnbqkbnr/1ppppppp/8/8/p7/8/PPPPPPPP/RNBQKBNR w KQkq - 0 3", "h2h4",
         "rnbqkbnr/1ppppppp/8/8/p6P/8/PPPPPPP1/RNBQKBNR b KQkq h3 0 3",
         "rnbqkbnr/1ppppppp/8/8/p6P/8/PPPPPPP1/RNBQKBNR b KQkq - 0 3"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setupPosition(c.fen));
        char text[8];
        snprintf(text, sizeof text, "%s", c.move);
        const int move = readMoveText(text, board.sideToMove, 0);
        ASSERT_GT(move, 0) << c.move;
        applyMove(move, board.sideToMove);
        board.sideToMove ^= 1;
        EXPECT_EQ(positionFen(), c.asHeld) << c.move;
        EXPECT_EQ(positionFen(EnPassantField::whenTakeable), c.whenTakeable) << c.move;
    }
}

// "d" and "help" are words of their own: "d4" is still a move and "helpme"
// still unknown text; "?" stays unknown text here.
TEST_F(ProtocolCommands, BoardAndHelpWords) {
    const std::string start =
        boardText({"r n b q k b n r", "p p p p p p p p", ". . . . . . . .", ". . . . . . . .",
                   ". . . . . . . .", ". . . . . . . .", "P P P P P P P P", "R N B Q K B N R"},
                  "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // After a double step the en-passant square stands in the FEN and in the
    // key, whether or not a pawn can take there.
    const std::string afterD4 =
        boardText({"r n b q k b n r", "p p p p p p p p", ". . . . . . . .", ". . . . . . . .",
                   ". . . P . . . .", ". . . . . . . .", "P P P . P P P P", "R N B Q K B N R"},
                  "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1");
    const std::string afterD4Text = afterD4.substr(0, afterD4.find("Key: "));
    struct Case {
        std::string input, expected;
    } cases[] = {
        {"d\n", start},
        {"  d \t\n", start},
        {"force\nd4\nd\n", std::regex_replace(afterD4Text, std::regex("KQkq -"), "KQkq d3")},
        {"force\nsetboard xyz\nd\n", "tellusererror Illegal position\n" + start},
        {"dx\nhelpme\n?\n", unknown("dx\n") + unknown("helpme\n") + unknown("?\n")},
    };
    for (const Case& c : cases) {
        auto r = run(c.input);
        // A case without its key line compares up to it.
        const bool keyed = c.expected.find("Key: ") != std::string::npos;
        EXPECT_EQ(keyed ? r.out : r.out.substr(0, r.out.find("Key: ")), c.expected) << c.input;
        EXPECT_EQ(r.err, "") << c.input;
    }
    // The same position reached in two orders has one key.
    auto one = run("force\ng1f3\ng8f6\nb1c3\nd\n"), two = run("force\nb1c3\ng8f6\ng1f3\nd\n");
    EXPECT_EQ(one.out, two.out);
    EXPECT_NE(one.out.find("Fen: rnbqkb1r/pppppppp/5n2/8/8/2N2N2/PPPPPPPP/R1BQKB1R b KQkq - 3 2"),
              std::string::npos)
        << one.out;

    auto help = run("help\n");
    for (const char* word : {"Commands,", "setboard FEN", "level MOVES", "egtpath syzygy PATH",
                             "d (the board)", "help", "uci", "eval"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << "\n" << help.out;
    EXPECT_EQ(help.out.find("Protocol 2"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("UNKNOWN"), std::string::npos) << help.out;
}

namespace {

// The number that the line of out beginning with label ends with; INT_MIN
// when there is none.
int labelledNumber(const std::string& out, const std::string& label) {
    const size_t at = out.find("\n" + label);
    if (at == std::string::npos) return INT_MIN;
    const size_t end = out.find('\n', at + 1);
    const std::string line = out.substr(at + 1, end - at - 1);
    return atoi(line.c_str() + line.find_last_of(' ') + 1);
}

} // namespace

// The designed evaluation's terms add up, side by side and with the material,
// to the score the search takes, and reading them counts no evaluation.
// Positions for every term: the start, a pin of each slider kind, a lone minor
// piece without pawns, kings in the endgame and passed pawns.
TEST_F(ProtocolCommands, EvaluationTermsAddUpToTheScore) {
    const char* const fens[] = {
        startFen,
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4",
        "4k3/8/8/8/1b6/8/3B4/4K3 w - - 0 1",   // a pinned bishop along its diagonal
        "4k3/4r3/8/8/8/8/4R3/4K3 b - - 0 1",   // a pinned rook along its file
        "4k3/8/8/q7/8/8/3Q4/4K3 w - - 0 1",    // a pinned queen
        "4k3/8/8/8/8/8/8/4KB2 w - - 0 1",      // a lone bishop without pawns
        "8/8/4k3/8/2K5/8/8/8 w - - 0 1",       // bare kings
        "8/5pk1/8/3P4/8/8/5PPP/6K1 w - - 0 1", // a passed pawn
        "3r2k1/5ppp/8/8/8/8/4RPPP/4R1K1 b - - 0 1",
    };
    for (const char* fen : fens) {
        ASSERT_TRUE(setupPosition(fen)) << fen;
        const uint64_t evaluations = evaluationCount;
        const EvalTerms terms = evaluationTerms();
        EXPECT_EQ(evaluationCount, evaluations) << fen;
        EXPECT_EQ(terms.total, staticScore(White)) << fen;
        EXPECT_EQ(-terms.total, staticScore(Black)) << fen;
        EXPECT_EQ(terms.material, board.materialBalance) << fen;
        EXPECT_EQ(terms.side[White].total() - terms.side[Black].total(), evaluate(White)) << fen;
        for (Color c = White; c <= Black; ++c) {
            int weight = 0;
            const int side = evaluateSide(c, weight);
            EXPECT_EQ(terms.side[c].total() - terms.side[c].kingSquare, side) << fen << " " << c;
            EXPECT_EQ(terms.side[c].phaseWeight, weight) << fen << " " << c;
        }
    }
    ASSERT_TRUE(setupPosition("4k3/8/8/8/1b6/8/3B4/4K3 w - - 0 1"));
    EXPECT_NE(evaluationTerms().side[White].pinnedSliders, 0);
    ASSERT_TRUE(setupPosition("4k3/8/8/8/8/8/8/4KB2 w - - 0 1"));
    EXPECT_NE(evaluationTerms().side[White].loneMinor, 0);
    ASSERT_TRUE(setupPosition("8/8/4k3/8/2K5/8/8/8 w - - 0 1"));
    EXPECT_NE(evaluationTerms().side[White].kingSquare, 0);
}

// "eval" in both protocols, which plain xboard knew as unknown text: the terms
// and the total of the designed evaluation and the network's score, from
// White's view whichever side is to move; no position, no evaluation. "evalx"
// stays unknown text.
TEST(ProtocolBinary, EvalCommandPrintsTheEvaluation) {
    const std::string fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R b KQkq - 4 4";
    buildTables();
    ASSERT_TRUE(setupPosition(fen.c_str()));
    const int designed = staticScore(White);
    struct Case {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{}, "force\nsetboard " + fen + "\neval\n"},
        {{"--xboard2"}, "xboard\nprotover 2\nforce\nsetboard " + fen + "\neval\n"},
        {{}, "uci\nposition fen " + fen + "\neval\n"},
    };
    std::vector<int> networkScores;
    for (const Case& c : cases) {
        auto r = run(c.input, c.args);
        EXPECT_EQ(r.out.find("UNKNOWN"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Designed evaluation, centipawns from White's view:\n"),
                  std::string::npos)
            << r.out;
        for (const char* term :
             {"Pawns ", "Knights ", "Bishops ", "Rooks ", "Queens ", "Pinned sliders ",
              "Lone minor ", "King attack ", "King square ", "Material "})
            EXPECT_NE(labelledNumber(r.out, term), INT_MIN) << term << "\n" << r.out;
        EXPECT_EQ(labelledNumber(r.out, "Total "), designed) << r.out;
        networkScores.push_back(labelledNumber(r.out, "Network, centipawns from White's view: "));
        EXPECT_NE(networkScores.back(), INT_MIN) << r.out;
        EXPECT_NE(r.out.find("\nIn use: the designed evaluation\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(networkScores[0], networkScores[1]);
    EXPECT_EQ(networkScores[0], networkScores[2]);
    // With the network on, it is the one in use, and its score is the same.
    auto nnue = run("force\nsetboard " + fen + "\neval\n", {"--nnue"});
    EXPECT_EQ(labelledNumber(nnue.out, "Network, centipawns from White's view: "),
              networkScores[0]);
    EXPECT_NE(nnue.out.find("\nIn use: the network <internal> (width "), std::string::npos)
        << nnue.out;

    EXPECT_EQ(run("force\nsetboard xyz\neval\nevalx\n").out,
              "tellusererror Illegal position\ntelluser no position to evaluate\n" +
                  unknown("evalx\n"));
    auto refused = run("uci\nposition fen xyz\neval\n");
    EXPECT_NE(refused.out.find("info string invalid position xyz\ninfo string no position to "
                               "evaluate\n"),
              std::string::npos)
        << refused.out;
}
