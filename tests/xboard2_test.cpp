// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdio.h>

#include <set>
#include <string>
#include <vector>

#include "protocol/options.h"
#include "protocol/protocol.h"
#include "tablebases/tablebases.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

using enginetest::splitLines;
using enginetest::WorkDir;

const std::vector<std::string> protocol2 = {"--xboard2"};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A thinking line "DEPTH SCORE CENTIS NODES PV".
struct Thinking {
    int depth = 0, score = 0;
    std::string pv;
};

std::vector<Thinking> thinkingLines(const std::string& out) {
    std::vector<Thinking> lines;
    for (const std::string& line : splitLines(out)) {
        Thinking t;
        long long centis = 0;
        unsigned long long nodes = 0;
        int used = 0;
        if (sscanf(line.c_str(), "%d %d %lld %llu %n", &t.depth, &t.score, &centis, &nodes, &used) <
            4)
            continue;
        t.pv = line.substr(used);
        lines.push_back(t);
    }
    return lines;
}

const char* const mateInOne = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
const char* const matedInOne = "k7/8/1K6/8/8/8/8/7R b - - 0 1";

} // namespace

// Without the word every protocol-2 command is the designed exchange's
// unknown text; with it the commands answer as the protocol document fixes.
TEST(XboardProtocol2, ExchangesWithAndWithoutTheWord) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string expected;
    } cases[] = {
        {{}, "xboard\nprotover 2\n", featureLine},
        {{},
         "ping 1\nanalyze\n.\nexit\noption Clear Hash\n",
         "UNKNOWN COMMAND: ping 1\n\nUNKNOWN COMMAND: analyze\n\nUNKNOWN COMMAND: .\n\n"
         "UNKNOWN COMMAND: exit\n\nUNKNOWN COMMAND: option Clear Hash\n\n"},
        {protocol2, "xboard\nprotover 1\n", ""},
        {protocol2, "ping 7\nnew\nforce\ne2e4\nping 8\nping\n", "pong 7\npong 8\npong \n"},
        {protocol2, "option Clear Hash\noption Nothing=3\noption Threads=0\nmemory 16\ncores 2\n",
         "telluser No such option: Nothing\ntelluser Threads 0 is out of range 1 to 64, 1 used\n"},
        // Outside analysis "." and "exit" change nothing; accepted and rejected
        // features need no answer.
        {protocol2, ".\nexit\naccepted ping\nrejected smp\n", ""},
        {protocol2, "hello\n", "UNKNOWN COMMAND: hello\n\n"},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        enginetest::EngineRun run = enginetest::runEngine(c.input, c.args, dir.path());
        EXPECT_EQ(run.out, c.expected) << c.input;
        EXPECT_EQ(run.status, 0);
    }
}

// "protover 2" with the word: the features xboard needs, one option line for
// every option that is neither set by a command of its own nor UCI's alone,
// and done=1 last.
TEST(XboardProtocol2, FeaturesAndOptions) {
    WorkDir dir;
    enginetest::EngineRun run =
        enginetest::runEngine("xboard\nprotover 2\n", protocol2, dir.path());
    std::vector<std::string> lines = splitLines(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), std::string("feature ping=1 memory=1 smp=1 analyze=1 sigint=0 "
                                         "setboard=1 colors=0 myname=\"Marbeval 5.3.2 QV\"") +
                                 (tablebasesBuilt ? " egt=\"syzygy\"" : ""));
    EXPECT_EQ(lines.back(), "feature done=1");
    std::set<std::string> listed, expected;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_TRUE(startsWith(line, "feature option=\"") && line.back() == '"') << line;
        const std::string body = line.substr(16, line.size() - 17);
        // The name is everything before the first " -TYPE".
        size_t type = std::string::npos;
        for (const char* kind :
             {" -button", " -check ", " -spin ", " -string ", " -path ", " -file "}) {
            size_t at = body.find(kind);
            if (at != std::string::npos && at < type) type = at;
        }
        ASSERT_NE(type, std::string::npos) << line;
        listed.insert(body.substr(0, type));
    }
    for (int i = 0; i < optionCount; ++i)
        if (!engineOptions[i].xboardCommand && !engineOptions[i].uciOnly)
            expected.insert(engineOptions[i].name);
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(listed.count("Clear Hash"));
    for (const char* absent : {"Hash", "Threads", "Ponder", "MultiPV", "OwnBook", "Move Overhead"})
        EXPECT_FALSE(listed.count(absent)) << absent;
    EXPECT_NE(run.out.find("feature option=\"Clear Hash -button\"\n"), std::string::npos);
}

// Mate scores in xboard's form with the word, the designed ones without:
// a mate in one for the side to move and against it, when playing. The rest
// of the command line is read as without the word.
TEST(XboardProtocol2, MateScoresInXboardForm) {
    const std::string mate = std::string("setboard ") + mateInOne + "\nsd 4\ngo\n";
    const std::string mated = std::string("setboard ") + matedInOne + "\nsd 4\ngo\n";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int score;
    } cases[] = {
        {protocol2, mate, 100001},
        {{}, mate, 31999},
        {protocol2, mated, -100001},
        {{}, mated, -31998},
        {{"--xboard2", "-sd", "3", mateInOne}, "go\n", 100001},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        enginetest::EngineRun run = enginetest::runEngine(c.input, c.args, dir.path());
        // The search for the engine's move, up to the move.
        std::vector<Thinking> lines = thinkingLines(run.out.substr(0, run.out.find("move ")));
        ASSERT_FALSE(lines.empty()) << run.out;
        EXPECT_EQ(lines.back().score, c.score) << c.input << "\n" << run.out;
        EXPECT_NE(run.out.find("move "), std::string::npos) << run.out;
    }
}

// While the engine ponders, an option (here one that empties the hash
// tables) waits for the ponder search to end, ping is answered, and the game
// goes on.
TEST(XboardProtocol2, OptionsAndPingWhilePondering) {
    WorkDir dir;
    enginetest::EngineProcess engine(protocol2, dir.path());
    engine.send("xboard\nprotover 2\nhard\npost\nlevel 40 1 0\ne2e4\n");
    ASSERT_TRUE(engine.waitFor("move ", 20000));
    size_t mark = engine.out().size();
    engine.waitFor("\x01", 300);
    engine.send("option Clear Hash\nping 3\n");
    ASSERT_TRUE(engine.waitFor("pong 3\n", 10000, mark));
    engine.send("g1f3\n");
    ASSERT_TRUE(engine.waitFor("move ", 20000, mark));
    engine.send("quit\n");
    enginetest::EngineRun run = engine.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("telluser"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

// Analysis: thinking lines for the position as it changes (moves, undo,
// setboard, new), "." answered with a status line and "ping" with pong while
// it runs, no move played, and "exit" ends it.
TEST(XboardProtocol2, AnalysisMode) {
    WorkDir dir;
    enginetest::EngineProcess engine(protocol2, dir.path());
    engine.send("xboard\nprotover 2\npost\nanalyze\n");
    ASSERT_TRUE(engine.waitFor("\n 5 "));
    size_t mark = engine.out().size();
    engine.send(".\nping 4\n");
    ASSERT_TRUE(engine.waitFor("pong 4\n", 10000, mark));
    const std::string status = engine.out().substr(engine.out().find("stat01: ", mark));
    long long centis = -1;
    unsigned long long nodes = 0;
    int depth = 0, left = -1, total = 0;
    char move[16] = "";
    ASSERT_EQ(sscanf(status.c_str(), "stat01: %lld %llu %d %d %d %15s", &centis, &nodes, &depth,
                     &left, &total, move),
              6)
        << status;
    EXPECT_GE(depth, 5);
    EXPECT_EQ(total, 20);
    EXPECT_LT(left, 20);
    EXPECT_TRUE(enginetest::isCoordinateMove(move)) << move;
    EXPECT_EQ(engine.out().find("move "), std::string::npos);

    // A mate on the board: analysed to its end; a move and its undo bring it back.
    mark = engine.out().size();
    engine.send(std::string("setboard ") + mateInOne + "\n");
    ASSERT_TRUE(engine.waitFor(" 100001 ", 10000, mark));
    engine.send("a1a2\n");
    ASSERT_TRUE(engine.waitFor("\n 3 ", 10000, mark));
    engine.send("undo\n");
    mark = engine.out().size();
    ASSERT_TRUE(engine.waitFor(" 100001 ", 10000, mark));
    engine.send("new\n");
    mark = engine.out().size();
    ASSERT_TRUE(engine.waitFor("\n 4 ", 10000, mark));
    engine.send("exit\n.\nping 5\n");
    ASSERT_TRUE(engine.waitFor("pong 5\n", 10000, mark));
    engine.send("quit\n");
    enginetest::EngineRun run = engine.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("move "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("stat01", mark), std::string::npos);
    std::vector<Thinking> lines = thinkingLines(run.out);
    int mates = 0;
    for (const Thinking& t : lines)
        if (t.score == 100001 && startsWith(t.pv, "a1a8")) ++mates;
    EXPECT_EQ(mates, 2);
}
