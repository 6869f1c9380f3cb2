// SPDX-License-Identifier: GPL-3.0-or-later
// The full-strength search (the option Strong Search, the word --strong),
// beside the designed one: the same answers where the position has one answer,
// and the UCI exchanges that every search must keep.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

using enginetest::WorkDir;

// The last line of out that starts with prefix, or "".
std::string lastLineWith(const std::string& out, const std::string& prefix) {
    std::istringstream lines(out);
    std::string line, found;
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0) found = line;
    return found;
}

// The text after word in line, up to the next space.
std::string fieldAfter(const std::string& line, const std::string& word) {
    const size_t at = line.find(" " + word + " ");
    if (at == std::string::npos) return "";
    const size_t start = at + word.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

// The score of an info line: "cp N" or "mate N".
std::string scoreOf(const std::string& line) {
    const size_t at = line.find(" score ");
    if (at == std::string::npos) return "";
    const size_t kind = at + 7;
    const size_t value = line.find(' ', kind) + 1;
    return line.substr(kind, line.find(' ', value) - kind);
}

// Waits for a whole line that starts with prefix, from position from on.
bool waitForLine(enginetest::EngineProcess& engine, const std::string& prefix, size_t from,
                 int timeoutMs = 10000) {
    if (!engine.waitFor(prefix, timeoutMs, from)) return false;
    return engine.waitFor("\n", timeoutMs, engine.out().find(prefix, from));
}

// Runs one search over UCI with the full-strength search on or off and
// returns everything printed once the best move is out.
std::string searchOnce(bool strong, const std::string& position, const std::string& go,
                       const std::string& options = "") {
    WorkDir dir;
    enginetest::EngineProcess engine({}, dir.path());
    engine.send(std::string("uci\nsetoption name Strong Search value ") +
                (strong ? "true" : "false") + "\n" + options + "position " + position + "\ngo " +
                go + "\n");
    waitForLine(engine, "bestmove", 0, 60000);
    engine.send("quit\n");
    return engine.finish().out;
}

class BothSearches : public testing::TestWithParam<bool> {};

// Each mate is found by both searches with its length, and the mating move
// is the only one (or, where several mate, the score says so).
TEST_P(BothSearches, SolveTheMateTable) {
    struct Case {
        const char* fen;
        const char* mate;
        const char* move; // "" where several moves mate as quickly
    } cases[] = {
        {"k7/8/1K6/8/8/8/8/7R w - - 0 1", "mate 1", "h1h8"},
        {"8/8/8/8/8/6k1/4q3/7K b - - 0 1", "mate 1", ""},
        {"1r6/4b2k/1q1pNrpp/p2Pp3/4P3/1P1R3Q/5PPP/5RK1 w - - 0 1", "mate 2", "h3h6"},
        {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", "mate 3", "f6a6"},
        {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", "mate 3", "f8c5"},
        {"2q1nk1r/4Rp2/1ppp1P2/6Pp/3p1B2/3P3P/PPP1Q3/6K1 w - - 0 1", "mate 5", "e7e8"},
    };
    // Both searches end once the mate is proven, long before this depth.
    for (const Case& c : cases) {
        const std::string out = searchOnce(GetParam(), std::string("fen ") + c.fen, "depth 30");
        EXPECT_EQ(scoreOf(lastLineWith(out, "info depth")), c.mate) << c.fen << "\n" << out;
        if (*c.move) {
            EXPECT_EQ(lastLineWith(out, "bestmove").substr(0, 13),
                      std::string("bestmove ") + c.move)
                << c.fen;
        }
    }
}

// A mating move searched first (here ordered first by what the search before
// it learned) is scored as the mate, not as a position without moves.
TEST_P(BothSearches, ScoreAMateSearchedFirst) {
    WorkDir dir;
    enginetest::EngineProcess engine({}, dir.path());
    engine.send(
        std::string(
            "uci\nsetoption name Use NNUE value true\nsetoption name Strong Search value ") +
        (GetParam() ? "true" : "false") +
        "\nposition startpos moves e2e4 e7e5 f1c4 b8c6 d1h5\ngo depth 8\n");
    ASSERT_TRUE(waitForLine(engine, "bestmove", 0, 60000));
    const size_t from = engine.out().size();
    engine.send("position startpos moves e2e4 e7e5 f1c4 b8c6 d1h5 g8f6\ngo depth 6\n");
    ASSERT_TRUE(waitForLine(engine, "bestmove", from, 60000));
    const std::string out = engine.out().substr(from);
    EXPECT_EQ(scoreOf(lastLineWith(out, "info depth")), "mate 1") << out;
    EXPECT_EQ(lastLineWith(out, "bestmove").substr(0, 13), "bestmove h5f7");
    engine.send("quit\n");
    EXPECT_EQ(engine.finish().status, 0);
}

// Draws and mates that the rules decide: no move at all, a repetition the
// lost side can reach, the fifty-move rule with and without a mate on the
// hundredth half-move.
TEST_P(BothSearches, KeepTheRulesOfTheGame) {
    struct Case {
        const char* position;
        const char* score;
        const char* best;
    } cases[] = {
        {"fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "cp 0", "bestmove 0000"},
        {"fen R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "mate 0", "bestmove 0000"},
        {"fen 7k/8/8/8/8/8/8/1Q4K1 b - - 0 1 moves h8g8 b1c1 g8h8 c1b1", "cp 0", "bestmove h8g8"},
        {"fen k7/8/2K5/8/8/8/8/7Q w - - 99 80", "cp 0", ""},
        {"fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 99 80", "mate 1", "bestmove a1a8"},
    };
    for (const Case& c : cases) {
        const std::string out = searchOnce(GetParam(), c.position, "depth 10");
        EXPECT_EQ(scoreOf(lastLineWith(out, "info depth")), c.score) << c.position << "\n" << out;
        if (*c.best) {
            EXPECT_EQ(lastLineWith(out, "bestmove").substr(0, 13), c.best) << c.position;
        }
    }
}

// With the Syzygy tables, a won ending is scored as a table win and played
// to keep it.
TEST_P(BothSearches, ScoreTableWins) {
    const std::string tables = enginetest::tablesBesideTheCheckout();
    if (tables.empty())
        GTEST_SKIP() << "no Syzygy tables beside the checkout (shared/data/syzygy, with KQvK.rtbw)";
    const std::string out = searchOnce(GetParam(), "fen 8/8/8/4k3/8/8/8/3QK3 w - - 0 1", "depth 8",
                                       "setoption name SyzygyPath value " + tables + "\n");
    const std::string line = lastLineWith(out, "info depth");
    const std::string score = scoreOf(line);
    ASSERT_FALSE(score.empty()) << out;
    EXPECT_TRUE(score.rfind("mate ", 0) == 0 || std::stoi(score.substr(3)) > 20000) << line;
    EXPECT_NE(fieldAfter(line, "tbhits"), "0") << line;
}

// Several lines come best first at every depth, each with its own first move.
TEST_P(BothSearches, PrintMultiPVLinesBestFirst) {
    const std::string out =
        searchOnce(GetParam(), "startpos moves e2e4 d7d5 e4d5 d8d5 b1c3 d5a5 g1f3", "depth 9",
                   "setoption name MultiPV value 4\n");
    std::istringstream lines(out);
    std::string line;
    int lastDepth = 0, lastScore = 0, seen = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("info depth ", 0) != 0 || line.find(" multipv ") == std::string::npos)
            continue;
        const int depth = std::stoi(fieldAfter(line, "depth"));
        const std::string score = scoreOf(line);
        ASSERT_EQ(score.rfind("cp ", 0), 0u) << line;
        const int value = std::stoi(score.substr(3));
        if (depth == lastDepth && fieldAfter(line, "multipv") != "1") {
            EXPECT_LE(value, lastScore) << line;
        }
        lastDepth = depth, lastScore = value, ++seen;
    }
    EXPECT_GE(seen, 4 * 8);
}

INSTANTIATE_TEST_SUITE_P(StrongSearch, BothSearches, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Strong" : "Designed";
                         });

// A search stopped in an iteration that changed no line plays the first move
// of the line it showed last, though an aspiration window that failed in that
// iteration had put another move at the root. The node counts stop it there
// with the generation-2 network.
TEST(StrongSearch, PlaysTheLineShownLastWhenStopped) {
    const std::string position =
        "fen rnbqkbn1/ppp1pppr/8/2Pp3p/4P1P1/8/PP1P1P1P/RNBQKBNR w KQq - 0 1 moves g4g5 e7e5";
    const std::string network = "setoption name EvalFile value " MARBEVAL_SOURCE_DIR
                                "/nnue/training/gen2.nnue\nsetoption name Use NNUE value true\n";
    for (const char* nodes : {"176100", "204800", "205500"}) {
        const std::string out = searchOnce(true, position, std::string("nodes ") + nodes, network);
        const std::string line = lastLineWith(out, "info depth");
        const std::string best = lastLineWith(out, "bestmove");
        ASSERT_GE(best.size(), 13u) << nodes;
        EXPECT_EQ(fieldAfter(line + " ", "pv"), best.substr(9, 4)) << nodes << ": " << line;
    }
}

// Full strength keeps every search answering: stop ends an infinite search,
// ponderhit turns a ponder search into one under the clock, and a game at one
// second and a hundredth a move keeps its clock for twenty moves.
TEST(StrongSearch, AnswersUnderStopPonderhitAndAFastClock) {
    WorkDir dir;
    {
        enginetest::EngineProcess engine({"--strong"}, dir.path());
        engine.send("uci\nposition startpos\ngo infinite\n");
        ASSERT_TRUE(engine.waitFor("info depth 6 "));
        EXPECT_FALSE(engine.waitFor("bestmove", 200));
        engine.send("stop\n");
        EXPECT_TRUE(engine.waitFor("bestmove"));
        engine.send("position startpos moves e2e4\ngo ponder wtime 2000 btime 2000\n");
        const size_t from = engine.out().size();
        ASSERT_TRUE(engine.waitFor("info depth 4 ", 10000, from));
        engine.send("ponderhit\n");
        EXPECT_TRUE(engine.waitFor("bestmove", 10000, from));
        engine.send("quit\n");
        EXPECT_EQ(engine.finish().status, 0);
    }
    {
        // Both sides' clocks run down as a GUI would count them.
        enginetest::EngineProcess engine({"--strong"}, dir.path());
        engine.send("uci\nucinewgame\n");
        std::string moves;
        long long left = 1000;
        for (int move = 0; move < 20; ++move) {
            const size_t from = engine.out().size();
            engine.send("position startpos" + (moves.empty() ? "" : " moves" + moves) +
                        "\ngo wtime " + std::to_string(left) + " btime " + std::to_string(left) +
                        " winc 10 binc 10\n");
            ASSERT_TRUE(waitForLine(engine, "bestmove", from)) << move;
            const std::string line = lastLineWith(engine.out().substr(from), "info depth");
            const std::string best = lastLineWith(engine.out().substr(from), "bestmove");
            ASSERT_GE(best.size(), 13u);
            const std::string time = fieldAfter(line, "time");
            ASSERT_FALSE(time.empty()) << line;
            EXPECT_LT(std::stoll(time), left) << "move " << move << ": " << line;
            left = left - std::stoll(time) + 10;
            if (best.substr(9, 4) == "0000") break;
            moves += " " + best.substr(9, best.find(' ', 9) == std::string::npos
                                              ? std::string::npos
                                              : best.find(' ', 9) - 9);
        }
        engine.send("quit\n");
        EXPECT_EQ(engine.finish().status, 0);
    }
}

} // namespace
