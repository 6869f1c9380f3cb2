// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "search/search.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

// Working directories without a book file, so that every move is searched.
using BookFreeDir = enginetest::WorkDir;
using enginetest::splitLines;

// A thinking line: its numbers printed back in the engine's format must give
// the line's start exactly, and the rest must be moves each followed by a blank.
struct ThinkingLine {
    int depth = 0, score = 0, centis = 0;
    unsigned long nodes = 0;
    std::string moves;
};

bool parseThinkingLine(const std::string& line, ThinkingLine& t) {
    if (sscanf(line.c_str(), "%d %d %d %lu", &t.depth, &t.score, &t.centis, &t.nodes) != 4)
        return false;
    char head[64];
    snprintf(head, sizeof head, "%2d %5d %6d %9lu  ", t.depth, t.score, t.centis, t.nodes);
    if (line.compare(0, strlen(head), head) != 0) return false;
    t.moves = line.substr(strlen(head));
    return enginetest::isMoveList(t.moves);
}

struct Summary {
    int score = 0, evals = 0, centis = 0;
    unsigned long nodes = 0, qnodes = 0, knps = 0;
};

bool parseSummary(const std::string& line, Summary& s) {
    if (sscanf(line.c_str(), "kibitz W: %d Nodes: %lu QNodes: %lu Evals: %d cs: %d knps: %lu",
               &s.score, &s.nodes, &s.qnodes, &s.evals, &s.centis, &s.knps) != 6)
        return false;
    char text[160];
    snprintf(text, sizeof text, "kibitz W: %d Nodes: %lu QNodes: %lu Evals: %d cs: %d knps: %lu",
             s.score, s.nodes, s.qnodes, s.evals, s.centis, s.knps);
    return line == text;
}

// The time fields of a summary after its last thinking line: the same elapsed
// centiseconds when that line ended the search, never fewer, and the speed
// of the summary's nodes over the elapsed milliseconds plus one.
void expectTimeFields(const Summary& s, const ThinkingLine& last, bool sameElapsed = true) {
    if (sameElapsed) {
        EXPECT_EQ(s.centis, last.centis);
    } else {
        EXPECT_GE(s.centis, last.centis);
    }
    const unsigned long total = s.nodes + s.qnodes;
    const unsigned long millis = 10ul * static_cast<unsigned long>(s.centis);
    EXPECT_GE(s.knps, total / (millis + 10)) << s.centis;
    EXPECT_LE(s.knps, total / (millis + 1)) << s.centis;
}

const char* quietMiddlegame =
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4";

} // namespace

// The soft and hard limits for the clock settings of the time-control table,
// in milliseconds, with "st" overriding the clock.
TEST(ThinkTimeLimits, FollowTheClockSettings) {
    struct Case {
        int clock, moves, increment, fixed, ply;
        uint64_t soft, hard;
    } cases[] = {
        {30000, 0, 0, 0, 0, 9375, 60000},     // 32 moves assumed
        {30000, 0, 0, 0, 57, 9375, 60000},    // at any ply
        {30000, 40, 0, 0, 0, 7317, 60000},    // first move of a control: 41 left
        {30000, 40, 0, 0, 2, 7500, 60000},    // 40 left
        {30000, 40, 0, 0, 78, 150000, 60000}, // 2 left: the hard limit binds
        {30000, 40, 0, 0, 80, 7317, 60000},   // the next control begins
        {12000, 0, 2, 0, 0, 5750, 36000},     // increment: 30 % hard limit
        {30000, 40, 2, 5, 10, 4900, 4900},    // fixed time per move wins,
        {30000, 0, 0, 1, 0, 900, 900},        // less a margin for the move to arrive
        {30000, INT_MAX, 0, 0, 0, 0, 60000},  // moves per control without overflow
        {INT_MAX, INT_MAX, INT_MAX, 0, 0, 2147483647009, 6442450941},
        {30000, 0, 0, INT_MAX, 0, 2147483646900, 2147483646900},
        {30000, 0, 0, -3, 0, 9375, 60000},           // no fixed time below 1
        {99999999, 0, 0, 0, 0, 31249999, 199999998}, // the "-sd" clock
        {-500, 0, 0, 0, 0, 0, 0},                    // an overdrawn clock: stop at once
        {-500, 0, 1, 0, 0, 1000, 0},
    };
    int saved[3] = {movesPerControl, incrementSeconds, fixedMoveSeconds};
    for (const Case& c : cases) {
        movesPerControl = c.moves;
        incrementSeconds = c.increment;
        fixedMoveSeconds = c.fixed;
        uint64_t soft = 1, hard = 1;
        computeTimeLimits(c.clock, c.ply, soft, hard);
        EXPECT_EQ(soft, c.soft) << c.clock << " " << c.moves << " " << c.increment << " ply "
                                << c.ply;
        EXPECT_EQ(hard, c.hard) << c.clock << " " << c.moves << " " << c.increment << " ply "
                                << c.ply;
        // New iterations begin only within the first half of the soft limit.
        softTimeLimit = soft;
        EXPECT_TRUE(iterationMayStart(soft / 2)) << soft;
        EXPECT_FALSE(iterationMayStart(soft / 2 + 1)) << soft;
    }
    softTimeLimit = 0;
    movesPerControl = saved[0], incrementSeconds = saved[1], fixedMoveSeconds = saved[2];
}

// "-sd 4" with a position: one thinking line per depth, then the move line, an
// empty line and the summary, whose score is that of the last iteration.
TEST(ThinkOutput, CommandLinePositionWithGo) {
    BookFreeDir dir;
    enginetest::EngineRun run =
        enginetest::runEngine("go\nquit\n", {"-sd", "4", quietMiddlegame}, dir.path());
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines = splitLines(run.out);
    ASSERT_EQ(lines.size(), 7u) << run.out;
    ThinkingLine t;
    for (int d = 1; d <= 4; ++d) {
        ASSERT_TRUE(parseThinkingLine(lines[d - 1], t)) << lines[d - 1];
        EXPECT_EQ(t.depth, d);
    }
    EXPECT_EQ(lines[4].substr(0, 5), "move ");
    EXPECT_TRUE(enginetest::isCoordinateMove(lines[4].substr(5))) << lines[4];
    EXPECT_EQ(lines[4].substr(5) + " ", t.moves.substr(0, t.moves.find(' ') + 1));
    EXPECT_EQ(lines[5], "");
    Summary s;
    ASSERT_TRUE(parseSummary(lines[6], s)) << lines[6];
    EXPECT_EQ(s.score, t.score);
    EXPECT_EQ(s.nodes + s.qnodes, t.nodes);
    EXPECT_GT(s.evals, 0);
    expectTimeFields(s, t);
    EXPECT_EQ(run.err, "");
    // A fresh search to a fixed depth visits a fixed tree: the counts of each
    // kind are as fixed as the search benchmark's signature.
    const unsigned long totals[] = {60, 542, 1393, 9542};
    for (int d = 1; d <= 4; ++d) {
        ASSERT_TRUE(parseThinkingLine(lines[d - 1], t));
        EXPECT_EQ(t.nodes, totals[d - 1]) << lines[d - 1];
    }
    EXPECT_EQ(s.nodes, 5352u);
    EXPECT_EQ(s.qnodes, 4190u);
    EXPECT_EQ(s.evals, 6479);
}

// The engine moves as Black after the opponent's move; "nopost" leaves only
// the move line.
TEST(ThinkOutput, NopostPrintsOnlyTheMoveLine) {
    BookFreeDir dir;
    enginetest::EngineRun run = enginetest::runEngine("nopost\nsd 3\ne2e4\nquit\n", {}, dir.path());
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.out.size(), 10u) << run.out;
    EXPECT_EQ(run.out.substr(0, 5), "move ");
    EXPECT_TRUE(enginetest::isCoordinateMove(run.out.substr(5, 4))) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
}

// Depth limits outside 1..63: below 1 one iteration is still searched, above 63
// the iterations stop at the mate (or the time) without overrunning the tables.
TEST(ThinkOutput, DepthLimitsOutOfRange) {
    BookFreeDir dir;
    enginetest::EngineRun run =
        enginetest::runEngine("sd 0\ngo\nquit\n", {"-sd", "4", quietMiddlegame}, dir.path());
    ASSERT_FALSE(run.timedOut);
    std::vector<std::string> lines = splitLines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    ThinkingLine t;
    ASSERT_TRUE(parseThinkingLine(lines[0], t)) << lines[0];
    EXPECT_EQ(t.depth, 1);
    EXPECT_EQ(lines[1].compare(0, 5, "move "), 0);

    // Mate in one for White: the first iteration finds it and ends the loop.
    const char* mateInOne = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
    run = enginetest::runEngine("sd 1000\ngo\nquit\n", {"-sd", "4", mateInOne}, dir.path());
    ASSERT_FALSE(run.timedOut);
    lines = splitLines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    ASSERT_TRUE(parseThinkingLine(lines[0], t)) << lines[0];
    EXPECT_EQ(t.depth, 1);
    EXPECT_EQ(t.score, 31999);
    EXPECT_EQ(lines[1], "move a1a8");
    Summary s;
    ASSERT_TRUE(parseSummary(lines[3], s)) << lines[3];
    EXPECT_EQ(s.score, 31999);
    EXPECT_EQ(lines[4], "1-0 {White mates}");

    // Bare kings: every iteration is trivial, so the loop stops at depth 63.
    run = enginetest::runEngine("sd 1000\ngo\nquit\n",
                                {"-sd", "4", "8/8/8/4k3/8/8/8/4K3 w - - 0 1"}, dir.path());
    ASSERT_FALSE(run.timedOut);
    lines = splitLines(run.out);
    ASSERT_EQ(lines.size(), 67u) << run.out;
    for (int d = 1; d <= 63; ++d) {
        ASSERT_TRUE(parseThinkingLine(lines[d - 1], t)) << lines[d - 1];
        EXPECT_EQ(t.depth, d);
    }
    EXPECT_EQ(lines[63].compare(0, 5, "move "), 0);
    ASSERT_TRUE(parseSummary(lines[65], s)) << lines[65];
    EXPECT_EQ(s.score, 0);
    EXPECT_EQ(lines[66], "1/2-1/2 {Insufficient material}");
}

// With a deep limit and no input waiting, the clock ends the search: no new
// iteration starts once half of the soft limit (900 ms for "st 1") has passed,
// and none ends the search before. The thinking lines' centiseconds rise to
// at most the summary's.
TEST(ThinkOutput, FixedTimeEndsADeepSearch) {
    BookFreeDir dir;
    enginetest::EngineProcess engine({"-sd", "1000", quietMiddlegame}, dir.path());
    engine.send("st 1\ngo\n");
    ASSERT_TRUE(engine.waitFor("\nkibitz W: ", 30000)) << engine.out();
    ASSERT_TRUE(engine.waitFor("\n", 5000, engine.out().find("kibitz")));
    std::vector<std::string> lines = splitLines(engine.out());
    Summary s;
    ASSERT_TRUE(parseSummary(lines.back(), s)) << engine.out();
    EXPECT_GE(s.centis, 45);
    ThinkingLine t, previous;
    ASSERT_GE(lines.size(), 4u);
    for (size_t i = 0; i + 3 < lines.size(); ++i) {
        ASSERT_TRUE(parseThinkingLine(lines[i], t)) << lines[i];
        if (i > 0) {
            EXPECT_LE(previous.centis, 45) << "an iteration began after " << lines[i - 1];
            EXPECT_GE(t.centis, previous.centis) << lines[i];
        }
        previous = t;
    }
    expectTimeFields(s, t, false);
    engine.send("quit\n");
    EXPECT_EQ(engine.finish().status, 0);
}

// A side to move without a legal move announces the result, plays nothing and
// stops playing the game.
TEST(ThinkOutput, NoLegalMoveGivesTheResultLine) {
    struct Case {
        std::vector<std::string> args;
        std::string input, out;
    } cases[] = {
        {{"-sd", "3", "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"},
         "go\ngo\n",
         "0-1 {Black mates}\n0-1 {Black mates}\n"},
        {{"-sd", "3", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1"}, "go\n", "1-0 {White mates}\n"},
        {{"-sd", "3", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}, "go\n", "1/2-1/2 {Stalemate}\n"},
        // "go" after the game has ended on the board.
        {{}, "force\nf2f3\ne7e5\ng2g4\nd8h4\ngo\n", "0-1 {Black mates}\n0-1 {Black mates}\n"},
    };
    BookFreeDir dir;
    for (const Case& c : cases) {
        enginetest::EngineRun run = enginetest::runEngine(c.input + "quit\n", c.args, dir.path());
        ASSERT_FALSE(run.timedOut) << c.input;
        EXPECT_EQ(run.out, c.out) << c.input;
        EXPECT_EQ(run.status, 0);
    }
}
