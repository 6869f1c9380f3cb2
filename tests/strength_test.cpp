// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "nnue/nnue.h"
#include "protocol/protocol.h"
#include "strength/strength.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

using enginetest::moveText;
using enginetest::splitLines;
using enginetest::WorkDir;

const char* const middlegame =
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4";

// The depth limit of the searches in process, which keeps the higher levels quick.
constexpr int searchDepth = 5;

// The designed scale's bottom, middle and top, then two levels with the
// network on the designed search, then two of the full-strength search.
const int levels[] = {minStrengthElo,
                      1500,
                      (minStrengthElo + designedStrengthElo) / 2,
                      designedStrengthElo,
                      (designedStrengthElo + networkStrengthElo) / 2,
                      networkStrengthElo,
                      (networkStrengthElo + maxStrengthElo) / 2,
                      maxStrengthElo};

// The engine's tables, a standard input on which nothing ever waits (so no
// poll stops a search) and no thinking output; every test starts at full
// strength.
class Strength : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        initializeEngine();
        int fds[2];
        if (pipe(fds) == 0) dup2(fds[0], 0);
    }
    void SetUp() override {
        postOutput = 0;
        setStrengthLimit(0);
        setStrengthElo(defaultStrengthElo);
    }
    void TearDown() override {
        setStrengthLimit(0);
        std::string error;
        useNetwork(false, error);
    }

    // The move chooseMove picks from fen with no clock, up to depth, after a
    // fresh start; nodes gets the count of the search.
    static Move searchFrom(const char* fen, int depth, uint64_t* nodes = nullptr) {
        EXPECT_EQ(setupPosition(fen), 1) << fen;
        forgetSearches();
        searchStartTime = currentMillis();
        softTimeLimit = hardTimeLimit = ~uint64_t{0};
        int fromBook = 0;
        const Move m = chooseMove(depth, 0, fromBook);
        if (nodes != nullptr) *nodes = searchedNodes();
        return m;
    }
    static std::set<Move> legalMoves(const char* fen) {
        setupPosition(fen);
        const Color side = board.sideToMove;
        genMoves(checkersOf(side), side, 0, 1, 1);
        return std::set<Move>(moveLists.plyMoves[0],
                              moveLists.plyMoves[0] + moveLists.plyMoveCount[0]);
    }
};

// As the rating rises the engine looks no shallower, weighs no worse moves
// more, searches no more lines and takes no less of its time, down to one line
// and the whole time at the designed scale's top; out-of-range ratings are
// clamped.
TEST_F(Strength, LevelsRiseWithTheRating) {
    StrengthLevel last = strengthLevel(minStrengthElo);
    for (int elo = minStrengthElo; elo <= designedStrengthElo; elo += 10) {
        const StrengthLevel level = strengthLevel(elo);
        EXPECT_GE(level.depthTenths, last.depthTenths) << elo;
        EXPECT_LE(level.tolerance, last.tolerance) << elo;
        EXPECT_GE(level.timePermille, last.timePermille) << elo;
        EXPECT_LE(level.lines, last.lines) << elo;
        EXPECT_GE(level.depthTenths, 10) << elo;
        EXPECT_GT(level.tolerance, 0) << elo;
        EXPECT_GE(level.lines, 1) << elo;
        EXPECT_LE(level.lines, maxMultiPV) << elo;
        EXPECT_GT(level.timePermille, 0) << elo;
        EXPECT_LE(level.timePermille, 1000) << elo;
        EXPECT_EQ(level.network, 0) << elo;
        last = level;
    }
    EXPECT_EQ(strengthLevel(minStrengthElo).lines, 4);
    EXPECT_EQ(strengthLevel(designedStrengthElo).lines, 1);
    EXPECT_EQ(strengthLevel(designedStrengthElo).timePermille, 1000);
    EXPECT_LT(strengthLevel(minStrengthElo).depthTenths,
              strengthLevel(designedStrengthElo).depthTenths);
    EXPECT_GT(strengthLevel(minStrengthElo).tolerance,
              strengthLevel(designedStrengthElo).tolerance);

    struct Case {
        int set, used;
    } cases[] = {{0, 0},
                 {100, minStrengthElo},
                 {-5, minStrengthElo},
                 {1500, 1500},
                 {designedStrengthElo, designedStrengthElo},
                 {designedStrengthElo + 1, designedStrengthElo + 1},
                 {maxStrengthElo, maxStrengthElo},
                 {maxStrengthElo + 1, maxStrengthElo},
                 {minStrengthElo, minStrengthElo}};
    for (const Case& c : cases) {
        EXPECT_EQ(setStrengthRating(c.set), c.used) << c.set;
        EXPECT_EQ(strengthElo(), c.used) << c.set;
    }
    setStrengthLimit(0);
    setStrengthElo(99999);
    EXPECT_EQ(strengthElo(), 0);
    setStrengthLimit(1);
    EXPECT_EQ(strengthElo(), maxStrengthElo);
}

// Above the designed scale every level searches with the network: it starts
// weaker again at each setting (the network makes up for it) and rises to the
// full search at the top, one line, no tolerance, the whole time.
TEST_F(Strength, NetworkLevelsRiseToTheFullSearch) {
    StrengthLevel last = strengthLevel(designedStrengthElo + 1);
    EXPECT_LE(last.depthTenths, strengthLevel(designedStrengthElo).depthTenths);
    for (int elo = designedStrengthElo + 1; elo <= networkStrengthElo; elo += 7) {
        const StrengthLevel level = strengthLevel(elo);
        EXPECT_EQ(level.network, 1) << elo;
        EXPECT_EQ(level.strong, 0) << elo;
        EXPECT_GE(level.depthTenths, last.depthTenths) << elo;
        EXPECT_LE(level.tolerance, last.tolerance) << elo;
        EXPECT_GE(level.timePermille, last.timePermille) << elo;
        EXPECT_LE(level.lines, last.lines) << elo;
        EXPECT_GE(level.lines, 1) << elo;
        EXPECT_LE(level.timePermille, 1000) << elo;
        last = level;
    }
    const StrengthLevel top = strengthLevel(networkStrengthElo);
    EXPECT_EQ(top.network, 1);
    EXPECT_EQ(top.strong, 0);
    EXPECT_EQ(top.depthTenths, fullDepthTenths);
    EXPECT_EQ(top.lines, 1);
    EXPECT_EQ(top.tolerance, 0);
    EXPECT_EQ(top.timePermille, 1000);
    EXPECT_LT(strengthLevel(networkStrengthElo - 1).depthTenths, fullDepthTenths);
}

// Above the designed search's top, the full-strength search with the network,
// one line, its best move, the whole time, ever deeper up to no limit at the
// top of the range.
TEST_F(Strength, StrongLevelsDeepenToFullStrength) {
    int lastDepth = 0;
    for (int elo = networkStrengthElo + 1; elo <= maxStrengthElo; elo += 7) {
        const StrengthLevel level = strengthLevel(elo);
        EXPECT_EQ(level.network, 1) << elo;
        EXPECT_EQ(level.strong, 1) << elo;
        EXPECT_EQ(level.lines, 1) << elo;
        EXPECT_EQ(level.tolerance, 0) << elo;
        EXPECT_EQ(level.timePermille, 1000) << elo;
        EXPECT_GE(level.depthTenths, lastDepth) << elo;
        EXPECT_GE(level.depthTenths, 10) << elo;
        lastDepth = level.depthTenths;
    }
    EXPECT_EQ(strengthLevel(maxStrengthElo).depthTenths, fullDepthTenths);
    EXPECT_LT(strengthLevel(maxStrengthElo - 1).depthTenths, fullDepthTenths);
    EXPECT_LT(strengthLevel(networkStrengthElo + 1).depthTenths,
              strengthLevel(maxStrengthElo - 1).depthTenths);
}

// The plan keeps within the depth asked for, takes a share of the clock's
// limits and waits out part of it; with no clock it neither waits nor
// changes the limits. At full strength there is no plan.
TEST_F(Strength, PlanTakesAShareOfTheTime) {
    StrengthPlan plan;
    EXPECT_EQ(planLimitedMove(32, plan), 0);
    setStrengthLimit(1);
    for (int elo : levels) {
        const StrengthLevel level = strengthLevel(elo);
        if (level.depthTenths >= fullDepthTenths) continue;
        setStrengthElo(elo);
        for (int seed = 0; seed < 20; ++seed) {
            setStrengthSeed(seed);
            softTimeLimit = 1000;
            hardTimeLimit = 3000;
            ASSERT_EQ(planLimitedMove(32, plan), 1);
            EXPECT_GE(plan.depth, level.depthTenths / 10) << elo;
            EXPECT_LE(plan.depth, (level.depthTenths + 9) / 10) << elo;
            EXPECT_EQ(plan.lines, level.lines);
            EXPECT_EQ(plan.softMillis, 1000u * level.timePermille / 1000) << elo;
            EXPECT_EQ(plan.hardMillis, 3000u * level.timePermille / 1000) << elo;
            EXPECT_GE(plan.delayMillis, plan.softMillis / 2) << elo;
            EXPECT_LE(plan.delayMillis, plan.softMillis) << elo;

            ASSERT_EQ(planLimitedMove(1, plan), 1);
            EXPECT_EQ(plan.depth, 1);

            softTimeLimit = hardTimeLimit = ~uint64_t{0};
            ASSERT_EQ(planLimitedMove(32, plan), 1);
            EXPECT_EQ(plan.softMillis, ~uint64_t{0});
            EXPECT_EQ(plan.hardMillis, ~uint64_t{0});
            EXPECT_EQ(plan.delayMillis, 0u);
        }
    }
    // More lines when the interface asks for more.
    searchLimits.multiPV = 10;
    planLimitedMove(32, plan);
    EXPECT_EQ(plan.lines, 10);
    searchLimits = SearchLimits{};
    finishLimitedMove();

    // The top is the full search's plan: the depth and the limits asked for,
    // the lines asked for, no wait.
    setStrengthElo(maxStrengthElo);
    for (int depth : {1, 32}) {
        softTimeLimit = 1000;
        hardTimeLimit = 3000;
        ASSERT_EQ(planLimitedMove(depth, plan), 1);
        finishLimitedMove();
        EXPECT_EQ(plan.depth, depth);
        EXPECT_EQ(plan.lines, 1);
        EXPECT_EQ(plan.softMillis, 1000u);
        EXPECT_EQ(plan.hardMillis, 3000u);
        EXPECT_EQ(plan.delayMillis, 0u);
    }
}

// Which evaluation and search style a limited search used: the designed
// evaluation up to the designed scale's top, the network above it whatever
// Use NNUE says, the full-strength search above the designed search's top
// whatever Strong Search says; afterwards both options are as the user left
// them. Full strength follows the options alone.
TEST_F(Strength, NetworkAndSearchAboveTheDesignedScale) {
    struct Case {
        int limit, elo, useNnue, strong; // the settings
        int searched, styled; // 1: the search evaluated with the network, searched strongly
    } cases[] = {
        {1, minStrengthElo, 0, 0, 0, 0},          {1, designedStrengthElo, 0, 0, 0, 0},
        {1, designedStrengthElo, 1, 0, 1, 0},     {1, designedStrengthElo + 1, 0, 0, 1, 0},
        {1, designedStrengthElo + 1, 1, 0, 1, 0}, {1, networkStrengthElo, 0, 0, 1, 0},
        {1, networkStrengthElo, 0, 1, 1, 1},      {1, networkStrengthElo + 1, 0, 0, 1, 1},
        {1, maxStrengthElo, 0, 0, 1, 1},          {1, maxStrengthElo, 1, 1, 1, 1},
        {0, maxStrengthElo, 0, 0, 0, 0},          {0, maxStrengthElo, 1, 0, 1, 0},
        {0, maxStrengthElo, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(useNetwork(c.useNnue != 0, error)) << error;
        strongSearch = c.strong;
        setStrengthLimit(c.limit);
        setStrengthElo(c.elo);
        setStrengthSeed(7);
        searchFrom(middlegame, searchDepth);
        const std::string what = std::to_string(c.limit) + " " + std::to_string(c.elo) + " " +
                                 std::to_string(c.useNnue) + " " + std::to_string(c.strong);
        EXPECT_EQ(searchThread.useNetwork, c.searched) << what;
        EXPECT_EQ(searchThread.strong, c.styled) << what;
        EXPECT_EQ(networkEnabled.load(), c.useNnue != 0) << what;
        EXPECT_EQ(strongSearch, c.strong) << what;
    }
    strongSearch = 0;

    // The designed search's top is the designed search with the network, and
    // the top of the range the full engine: the same move and nodes. A level
    // of the other style than the tables hold first clears them.
    std::string error;
    for (const char* fen : {startFen, middlegame}) {
        for (int strong : {0, 1}) {
            ASSERT_TRUE(useNetwork(true, error)) << error;
            strongSearch = strong;
            setStrengthLimit(0);
            uint64_t full = 0, top = 0;
            const Move m = searchFrom(fen, 6, &full);
            ASSERT_TRUE(useNetwork(false, error)) << error;
            strongSearch = 0;
            setStrengthLimit(1);
            setStrengthElo(strong ? maxStrengthElo : networkStrengthElo);
            EXPECT_EQ(searchFrom(fen, 6, &top), m) << fen << " " << strong;
            EXPECT_EQ(top, full) << fen << " " << strong;
        }
    }
}

// The draw among lines: a line a mate or a queen below the best is never
// played at any level; at the lowest level lines a few centipawns apart are
// all played; the best line's share grows with the rating.
TEST_F(Strength, DrawFavoursTheBetterLines) {
    setStrengthLimit(1);
    setStrengthSeed(12345);
    constexpr int draws = 2000;
    struct Case {
        std::vector<int> scores;
        std::vector<int> never; // indices never drawn at any level
    } cases[] = {
        {{31990, 120, 100, -40}, {1, 2, 3}}, // a mate against ordinary moves
        {{50, 40, -900, -31990}, {2, 3}},    // losing the queen, being mated
        {{-31990, -31995, -31980}, {}},      // mated whatever: any line
        {{10, 1000, 20, -1200}, {0, 2, 3}},  // the best line need not come first
        {{0}, {}},                           // one line
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.scores.size());
        double lastBestShare = 0;
        int lastElo = 0;
        for (int elo : levels) {
            // The network's levels start again from looser settings, since
            // the network is the stronger at each: each scale rises on its own.
            if (elo > designedStrengthElo && lastElo <= designedStrengthElo) lastBestShare = 0;
            lastElo = elo;
            setStrengthElo(elo);
            std::vector<int> drawn(n, 0);
            for (int i = 0; i < draws; ++i) {
                const int k = drawLimitedLine(c.scores.data(), n);
                ASSERT_GE(k, 0);
                ASSERT_LT(k, n);
                ++drawn[k];
            }
            for (int k : c.never) EXPECT_EQ(drawn[k], 0) << elo << " line " << k;
            int best = 0;
            for (int k = 1; k < n; ++k)
                if (c.scores[k] > c.scores[best]) best = k;
            const double share = static_cast<double>(drawn[best]) / draws;
            EXPECT_GE(share + 0.05, lastBestShare) << elo;
            lastBestShare = share;
        }
    }
    const int close[] = {30, 25, 20, 15};
    setStrengthElo(minStrengthElo);
    std::vector<int> drawn(4, 0);
    for (int i = 0; i < draws; ++i) ++drawn[drawLimitedLine(close, 4)];
    for (int k = 0; k < 4; ++k) EXPECT_GT(drawn[k], draws / 10) << k;
    EXPECT_GT(drawn[0], drawn[3]);
    setStrengthElo(maxStrengthElo);
    int bestDrawn = 0;
    for (int i = 0; i < draws; ++i) bestDrawn += drawLimitedLine(close, 4) == 0;
    EXPECT_GT(bestDrawn, drawn[0]);
}

// A limited search returns one of the legal moves in every kind of position,
// at every level, whatever the seed: only one legal move, in check,
// promotions, a mate to give, a lost position, and a restricted root.
TEST_F(Strength, AlwaysALegalMove) {
    const char* const fens[] = {
        startFen,
        middlegame,
        "7k/8/8/8/8/8/8/K6r w - - 0 1",                                     // in check by a rook
        "4k3/8/8/8/8/8/6q1/7K w - - 0 1",                                   // only the king takes
        "k7/7P/8/8/8/8/8/K7 w - - 0 1",                                     // promotion wins
        "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",                             // mate in one
        "4k3/8/8/8/8/8/3qq3/7K w - - 0 1",                                  // lost, one legal move
        "r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R b KQkq - 0 8", // castling
    };
    setStrengthLimit(1);
    for (const char* fen : fens) {
        const std::set<Move> legal = legalMoves(fen);
        for (int elo : levels) {
            setStrengthElo(elo);
            for (int seed = 1; seed <= 4; ++seed) {
                setStrengthSeed(seed);
                const Move m = searchFrom(fen, searchDepth);
                EXPECT_TRUE(legal.count(m)) << fen << " at " << elo << " seed " << seed;
            }
        }
    }
    // searchmoves: only the listed move, at the lowest level too.
    setStrengthElo(minStrengthElo);
    const std::set<Move> legal = legalMoves(middlegame);
    const Move listed = *legal.rbegin();
    searchLimits.rootMoveCount = 1;
    searchLimits.rootMoves[0] = listed;
    for (int seed = 1; seed <= 4; ++seed) {
        setStrengthSeed(seed);
        EXPECT_EQ(searchFrom(middlegame, searchDepth), listed) << moveText(listed);
    }
    searchLimits = SearchLimits{};
}

// The same seed gives the same moves; different seeds at the lowest level
// play different moves where several are about as good; the mate in one is
// played at every level.
TEST_F(Strength, SeedMakesTheChoiceReproducible) {
    setStrengthLimit(1);
    for (int elo : levels) {
        setStrengthElo(elo);
        for (const char* fen : {startFen, middlegame}) {
            setStrengthSeed(99);
            const Move first = searchFrom(fen, searchDepth);
            const Move second = searchFrom(fen, searchDepth);
            setStrengthSeed(99);
            EXPECT_EQ(searchFrom(fen, searchDepth), first) << fen << " at " << elo;
            EXPECT_EQ(searchFrom(fen, searchDepth), second) << fen << " at " << elo;
        }
        for (int seed = 1; seed <= 6; ++seed) {
            setStrengthSeed(seed);
            EXPECT_EQ(moveText(searchFrom("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", searchDepth)),
                      "a1a8")
                << elo;
        }
    }
    setStrengthElo(minStrengthElo);
    std::set<Move> played;
    for (int seed = 1; seed <= 20; ++seed) {
        setStrengthSeed(seed);
        played.insert(searchFrom(startFen, searchDepth));
    }
    EXPECT_GE(played.size(), 3u);
}

// Off is the full search: after the limit was on, and with a rating set, the
// same move from the same number of nodes as a search that never saw it.
TEST_F(Strength, OffIsTheFullSearch) {
    for (const char* fen : {startFen, middlegame}) {
        uint64_t before = 0, after = 0;
        const Move m = searchFrom(fen, 6, &before);
        setStrengthLimit(1);
        setStrengthElo(minStrengthElo);
        uint64_t limited = 0;
        searchFrom(fen, 6, &limited);
        EXPECT_NE(limited, before) << fen;
        setStrengthLimit(0);
        EXPECT_EQ(searchFrom(fen, 6, &after), m) << fen;
        EXPECT_EQ(after, before) << fen;
        EXPECT_EQ(setStrengthRating(0), 0);
        EXPECT_EQ(searchFrom(fen, 6, &after), m) << fen;
        EXPECT_EQ(after, before) << fen;
    }
}

// Through the real binary.

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> linesStarting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : splitLines(out))
        if (startsWith(line, prefix)) found.push_back(line);
    return found;
}

// The UCI options take values within their range, clamp others and say so,
// and a game at each level gets a legal best move at every turn.
TEST(StrengthUci, OptionsAndLimitedGame) {
    WorkDir dir;
    enginetest::EngineRun run = enginetest::runEngine(
        "uci\nsetoption name UCI_Elo value 100\nsetoption name UCI_Elo value 99999\n"
        "setoption name UCI_LimitStrength value maybe\nsetoption name uci_elo value 1600\n"
        "setoption name UCI_LimitStrength value true\nisready\n",
        {}, dir.path());
    const std::vector<std::string> said = linesStarting(run.out, "info string");
    const std::vector<std::string> expected = {
        "info string UCI_Elo 100 is out of range " + std::to_string(minStrengthElo) + " to " +
            std::to_string(maxStrengthElo) + ", " + std::to_string(minStrengthElo) + " used",
        "info string UCI_Elo 99999 is out of range " + std::to_string(minStrengthElo) + " to " +
            std::to_string(maxStrengthElo) + ", " + std::to_string(maxStrengthElo) + " used",
        "info string Invalid value for UCI_LimitStrength: maybe (true or false)"};
    EXPECT_EQ(said, expected) << run.out;
    EXPECT_NE(run.out.find("readyok"), std::string::npos);
    EXPECT_NE(run.out.find("\noption name UCI_Elo type spin default 1500 min 1350 max " +
                           std::to_string(maxStrengthElo) + "\n"),
              std::string::npos)
        << run.out;

    // Ten moves from the start at each level, the clock running.
    for (int elo : levels) {
        enginetest::EngineProcess engine({}, dir.path());
        engine.send("uci\nsetoption name UCI_LimitStrength value true\nsetoption name UCI_Elo "
                    "value " +
                    std::to_string(elo) + "\nucinewgame\n");
        std::string moves;
        size_t from = 0;
        for (int ply = 0; ply < 10; ++ply) {
            engine.send("position startpos" + (moves.empty() ? "" : " moves" + moves) +
                        "\ngo wtime 3000 btime 3000 winc 50 binc 50\n");
            ASSERT_TRUE(engine.waitFor("bestmove ", 20000, from)) << elo << engine.out();
            from = engine.out().find("bestmove ", from);
            ASSERT_TRUE(engine.waitFor("\n", 5000, from));
            const size_t end = engine.out().find('\n', from);
            ASSERT_NE(end, std::string::npos);
            std::string best = engine.out().substr(from + 9, end - from - 9);
            best = best.substr(0, best.find(' '));
            ASSERT_NE(best, "0000") << elo;
            from = end;
            moves += " " + best;
        }
        engine.send("quit\n");
        enginetest::EngineRun done = engine.finish();
        EXPECT_EQ(done.status, 0);
        EXPECT_EQ(done.out.find("illegal"), std::string::npos) << elo << done.out;
        // The only info string names the network that a rating above the
        // designed evaluation's brings.
        const size_t said = done.out.find("info string");
        if (said != std::string::npos) {
            EXPECT_EQ(done.out.compare(said, 37, "info string evaluation: the network <"), 0)
                << elo << done.out;
            EXPECT_EQ(done.out.find("info string", said + 1), std::string::npos) << elo << done.out;
        }
    }
}

// A level's wait never passes the hard limit of the full search, which keeps
// within the time left: with an increment far larger than the clock, the
// share of the soft limit that the level waits lay beyond it (the replies
// came seconds late). The bound, the time left, only catches a wait past it;
// the xboard summary shows the engine's own time in centiseconds.
TEST(StrengthClock, WaitKeepsWithinTheTimeLeft) {
    WorkDir dir;
    const std::string uciLevel = "uci\nsetoption name UCI_LimitStrength value true\n"
                                 "setoption name UCI_Elo value ";
    const std::string uciGo = "position startpos\ngo wtime 1000 btime 1000 winc 10000 binc 10000\n";
    const std::string xboardGo = "\npost\nlevel 0 1 10\ntime 100\notim 100\ngo\n";
    struct Case {
        std::string setup, go, answer;
    } cases[] = {
        {uciLevel + std::to_string(minStrengthElo) + "\nisready\n", uciGo, "bestmove "},
        {uciLevel + "1650\nisready\n", uciGo, "bestmove "},
        {"new\nelo " + std::to_string(minStrengthElo) + "\nd\n", xboardGo, "move "},
        {"new\nelo 1650\nd\n", xboardGo, "move "},
    };
    constexpr long long leftMillis = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        enginetest::EngineProcess engine({}, dir.path());
        engine.send(c.setup);
        // Up and set before the clock starts.
        ASSERT_TRUE(engine.waitFor(c.answer == "move " ? "Key: " : "readyok", 20000));
        const auto start = std::chrono::steady_clock::now();
        engine.send(c.go);
        ASSERT_TRUE(engine.waitFor(c.answer, 20000)) << engine.out();
        const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
        EXPECT_LT(took, leftMillis) << engine.out();
        if (c.answer == "move ") {
            ASSERT_TRUE(engine.waitFor(" knps: ", 5000)) << engine.out();
            const size_t cs = engine.out().find("cs: ");
            ASSERT_NE(cs, std::string::npos);
            EXPECT_LT(std::stoll(engine.out().substr(cs + 4)) * 10, leftMillis) << engine.out();
        }
        engine.send("quit\n");
        EXPECT_EQ(engine.finish().status, 0);
    }
}

// xboard lines without the columns that depend on the clock: the time in
// thinking lines, and the centiseconds and speed of the summary.
// Skips the digits from "at" on and returns where they end (at itself when none).
size_t skipDigits(const std::string& text, size_t at) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at;
}

// Skips the spaces from "at" on and returns where they end.
size_t skipSpaces(const std::string& text, size_t at) {
    while (at < text.size() && text[at] == ' ') ++at;
    return at;
}

// One xboard line without its clock columns: a thinking line "ply score time
// nodes ..." gets "T" for its time, and "cs: N knps: M" becomes "cs knps".
std::string lineWithoutTimes(std::string line) {
    size_t at = line.rfind(' ', 0) == 0 ? 1 : 0;
    size_t end = skipDigits(line, at);
    if (end > at) {
        at = skipSpaces(line, end);
        if (at > end) {
            if (at < line.size() && line[at] == '-') ++at;
            end = skipDigits(line, at);
            if (end > at) {
                const size_t timeAt = skipSpaces(line, end);
                const size_t timeEnd = skipDigits(line, timeAt);
                if (timeAt > end && timeEnd > timeAt && timeEnd < line.size() &&
                    line[timeEnd] == ' ')
                    line.replace(end, timeEnd - end, " T");
            }
        }
    }
    for (size_t cs = line.find("cs: "); cs != std::string::npos; cs = line.find("cs: ", cs + 1)) {
        const size_t csEnd = skipDigits(line, cs + 4);
        if (csEnd == cs + 4 || line.compare(csEnd, 7, " knps: ") != 0) continue;
        const size_t knpsEnd = skipDigits(line, csEnd + 7);
        if (knpsEnd > csEnd + 7) line.replace(cs, knpsEnd - cs, "cs knps");
    }
    return line;
}

// xboard lines without the columns that depend on the clock: the time in
// thinking lines, and the centiseconds and speed of the summary.
std::string withoutTimes(const std::string& out) {
    std::string result;
    size_t from = 0;
    while (from < out.size()) {
        const size_t newline = out.find('\n', from);
        const size_t end = newline == std::string::npos ? out.size() : newline;
        result += lineWithoutTimes(out.substr(from, end - from));
        if (newline != std::string::npos) result += '\n';
        from = end + 1;
    }
    return result;
}

// xboard's "elo": ratings out of range are clamped and said, text that is no
// number is refused, a limited engine answers moves, and "elo 0" gives back
// the exchanges of the full engine exactly.
TEST(StrengthXboard, EloCommand) {
    WorkDir dir;
    const std::string minText = std::to_string(minStrengthElo);
    const std::string maxText = std::to_string(maxStrengthElo);
    struct Case {
        std::string input;
        std::vector<std::string> expected; // the telluser lines
    } cases[] = {
        {"elo 100\nelo 99999\nelo\nelo x\nelo 1500\n",
         {"telluser elo 100 is out of range " + minText + " to " + maxText + ", " + minText +
              " used",
          "telluser elo 99999 is out of range " + minText + " to " + maxText + ", " + maxText +
              " used",
          "telluser elo needs a rating (0 for full strength)",
          "telluser elo needs a rating (0 for full strength)"}},
        {"elo " + minText + "\nelo 0\n", {}},
        {"elo " + std::to_string(designedStrengthElo + 1) + "\nelo " + maxText + "\n", {}},
    };
    for (const Case& c : cases) {
        enginetest::EngineRun run = enginetest::runEngine(c.input, {}, dir.path());
        EXPECT_EQ(linesStarting(run.out, "telluser"), c.expected) << c.input;
        EXPECT_EQ(run.out.find("UNKNOWN COMMAND"), std::string::npos) << run.out;
    }

    // The lowest level against the highest for a few moves each, every answer a
    // legal move that the other engine accepts.
    {
        enginetest::EngineProcess white({}, dir.path()), black({}, dir.path());
        white.send("new\nelo " + minText + "\nst 1\ngo\n");
        black.send("new\nelo " + maxText + "\nst 1\n");
        enginetest::EngineProcess* mover = &white;
        enginetest::EngineProcess* other = &black;
        size_t from[2] = {0, 0};
        for (int ply = 0; ply < 8; ++ply) {
            size_t& at = from[ply % 2];
            ASSERT_TRUE(mover->waitFor("move ", 20000, at)) << ply << mover->out();
            at = mover->out().find("move ", at) + 5;
            ASSERT_TRUE(mover->waitFor("\n", 5000, at));
            const std::string move = mover->out().substr(at, mover->out().find('\n', at) - at);
            other->send(move + "\n");
            std::swap(mover, other);
        }
        for (enginetest::EngineProcess* engine : {&white, &black}) {
            engine->send("quit\n");
            enginetest::EngineRun done = engine->finish();
            EXPECT_EQ(done.status, 0);
            EXPECT_EQ(done.err.find("Illegal"), std::string::npos) << done.err;
            EXPECT_EQ(done.out.find("UNKNOWN"), std::string::npos) << done.out;
        }
    }

    const std::string game = "new\nsd 5\nst 30\ne2e4\nd2d4\n";
    enginetest::EngineRun full = enginetest::runEngine(game, {}, dir.path());
    enginetest::EngineRun back = enginetest::runEngine("elo 1600\nelo 0\n" + game, {}, dir.path());
    EXPECT_EQ(withoutTimes(back.out), withoutTimes(full.out));
}

// "--elo N" on the command line: the engine plays at N, with the rest of the
// command line applied; a missing number is an error, a rating out of range
// is clamped and said.
TEST(StrengthCommandLine, EloWord) {
    WorkDir dir;
    enginetest::EngineRun run = enginetest::runEngine(
        "go\n", {"--elo", "1500", "-sd", "3", "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("move a1a8"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--elo"}, std::vector<std::string>{"--elo", "strong"}}) {
        enginetest::EngineRun bad = enginetest::runEngine("", args, dir.path());
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, "marbeval: --elo needs a rating (0 for full strength)\n");
        EXPECT_EQ(bad.out, "");
    }

    enginetest::EngineRun high = enginetest::runEngine("uci\n", {"--elo", "99999"}, dir.path());
    EXPECT_EQ(high.status, 0);
    EXPECT_EQ(high.err, "marbeval: --elo 99999 is out of range " + std::to_string(minStrengthElo) +
                            " to " + std::to_string(maxStrengthElo) + ", " +
                            std::to_string(maxStrengthElo) + " used\n");
}

} // namespace
