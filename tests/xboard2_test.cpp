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
        // An unknown line is protocol 2's error, without the line's end; with
        // no position set up as well.
        {protocol2, "hello\n", "Error (unknown command): hello\n"},
        {protocol2, "force\nsetboard 8/8/8/8/8/8/8/8 w - - 0 1\nfoo bar\r\n",
         "tellusererror Illegal position\nError (unknown command): foo bar\n"},
        {{},
         "force\nsetboard 8/8/8/8/8/8/8/8 w - - 0 1\nfoo\n",
         "tellusererror Illegal position\nUNKNOWN COMMAND: foo\n\n"},
        // "?" (move now) with nothing searched: unknown text without the word,
        // taken silently with it; "hint" in a position with no move says nothing.
        {{}, "?\n", "UNKNOWN COMMAND: ?\n\n"},
        {protocol2, "?\n ? \n", ""},
        {protocol2, "force\nsetboard 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\nhint\n", ""},
        {protocol2, "option MultiPV=0\noption MultiPV=3\n",
         "telluser MultiPV 0 is out of range 1 to 64, 1 used\n"},
        // xboard sends its table path at every start: a comment, no dialog. A
        // path set in the engine settings that finds no table is a dialog.
        {protocol2, "egtpath syzygy /nonexistent/syzygy\n",
         tablebasesBuilt ? "# found 0 tablebases; not used: no folder /nonexistent/syzygy\n"
                         : "Error (unknown command): egtpath syzygy /nonexistent/syzygy\n"},
        {{},
         "egtpath syzygy /nonexistent/syzygy\n",
         tablebasesBuilt ? "telluser found 0 tablebases; not used: no folder /nonexistent/syzygy\n"
                         : "UNKNOWN COMMAND: egtpath syzygy /nonexistent/syzygy\n\n"},
        {protocol2, "option SyzygyPath=/nonexistent/syzygy\noption SyzygyPath=\n",
         tablebasesBuilt
             ? "telluser found 0 tablebases; not used: no folder /nonexistent/syzygy\n"
             : "telluser No such option: SyzygyPath\ntelluser No such option: SyzygyPath\n"},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        enginetest::EngineRun run = enginetest::runEngine(c.input, c.args, dir.path());
        EXPECT_EQ(run.out, c.expected) << c.input;
        EXPECT_EQ(run.status, 0);
    }
}

// The option lines show the values in force, not the defaults: the network
// that "--nnue" switched on, the rating "elo" set, a MultiPV set earlier. A
// network read is told in a comment, as xboard sends its settings at every
// start.
TEST(XboardProtocol2, OptionsShowTheValuesInForce) {
    WorkDir dir;
    auto run = enginetest::runEngine(
        "elo 2000\noption MultiPV=3\noption EvalFile=<internal>\nxboard\nprotover 2\n",
        {"--xboard2", "--nnue"}, dir.path());
    for (const char* line : {"feature option=\"Use NNUE -check 1\"\n",
                             "feature option=\"UCI_LimitStrength -check 1\"\n",
                             "feature option=\"UCI_Elo -spin 2000 1350 2300\"\n",
                             "feature option=\"MultiPV -spin 3 1 64\"\n",
                             "feature option=\"EvalFile -file <internal>\"\n",
                             "# EvalFile <internal> loaded: width "})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(run.out.find("telluser"), std::string::npos) << run.out;
    auto defaults = enginetest::runEngine("xboard\nprotover 2\n", protocol2, dir.path());
    for (const char* line : {"feature option=\"Use NNUE -check 0\"\n",
                             "feature option=\"UCI_LimitStrength -check 0\"\n",
                             "feature option=\"UCI_Elo -spin 1500 1350 2300\"\n",
                             "feature option=\"MultiPV -spin 1 1 64\"\n"})
        EXPECT_NE(defaults.out.find(line), std::string::npos) << line << "\n" << defaults.out;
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
    for (const char* absent : {"Hash", "Threads", "Ponder", "OwnBook", "Move Overhead"})
        EXPECT_FALSE(listed.count(absent)) << absent;
    EXPECT_NE(run.out.find("feature option=\"Clear Hash -button\"\n"), std::string::npos);
    // Named exactly so, it gets its own control in xboard's engine-output pane.
    EXPECT_NE(run.out.find("feature option=\"MultiPV -spin 1 1 64\"\n"), std::string::npos);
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

namespace {

// Waits until out holds at least count thinking lines of depth, or gives up.
bool waitForThinking(enginetest::EngineProcess& engine, int depth, size_t count, size_t from = 0) {
    for (int tries = 0; tries < 300; ++tries) {
        size_t n = 0;
        for (const Thinking& t : thinkingLines(engine.out().substr(from))) n += t.depth == depth;
        if (n >= count) return true;
        engine.waitFor("\x01", 100);
    }
    return false;
}

} // namespace

// An analysis that ran to its depth limit is not searched again for "." or
// "ping", whatever the number of threads: each gets its answer, and the
// thinking lines of depths 1 to 5 come once.
TEST(XboardProtocol2, FinishedAnalysisIsNotSearchedAgain) {
    WorkDir dir;
    for (const char* cores : {"1", "2", "4"}) {
        SCOPED_TRACE(std::string("cores ") + cores);
        enginetest::EngineProcess engine(protocol2, dir.path());
        engine.send(std::string("xboard\nprotover 2\ncores ") + cores + "\npost\nsd 5\nanalyze\n");
        ASSERT_TRUE(waitForThinking(engine, 5, 1)) << engine.out();
        for (int i = 0; i < 3; ++i) {
            engine.waitFor("\x01", 100);
            engine.send(".\n");
        }
        engine.send("ping 6\n");
        ASSERT_TRUE(engine.waitFor("pong 6\n", 10000)) << engine.out();
        engine.waitFor("\x01", 300);
        engine.send("exit\nquit\n");
        const enginetest::EngineRun run = engine.finish();
        EXPECT_EQ(run.status, 0);
        const std::vector<Thinking> lines = thinkingLines(run.out);
        ASSERT_EQ(lines.size(), 5u) << run.out;
        for (int d = 1; d <= 5; ++d) EXPECT_EQ(lines[d - 1].depth, d) << run.out;
        size_t statusLines = 0;
        for (const std::string& line : splitLines(run.out))
            statusLines += startsWith(line, "stat01: ");
        EXPECT_EQ(statusLines, 3u) << run.out;
        EXPECT_EQ(run.out.find("move "), std::string::npos) << run.out;
    }
}

// MultiPV during analysis: that many thinking lines per depth, the best
// last (xboard's status bar shows the last line sent; its list orders the
// lines by score itself), each on another first move, capped by the legal
// moves; a new setting starts the analysis again with it.
TEST(XboardProtocol2, MultiPVAnalysis) {
    struct Case {
        const char* fen;
        int multiPV, lines, depth = 4;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3, 3},
        {"7k/8/5Q2/8/8/8/8/K7 b - - 0 1", 5, 2}, // two legal moves
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1, 1},
        // A later line scores above an earlier one at depth 7 as searched.
        {"rnb1kbnr/ppp1pppp/8/q7/8/2N2N2/PPPP1PPP/R1BQKB1R b KQkq - 3 4", 4, 4, 8},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        enginetest::EngineProcess engine(protocol2, dir.path());
        engine.send("xboard\nprotover 2\noption MultiPV=" + std::to_string(c.multiPV) +
                    "\npost\nsd " + std::to_string(c.depth) + "\nforce\nsetboard " + c.fen +
                    "\nanalyze\n");
        ASSERT_TRUE(waitForThinking(engine, c.depth, c.lines)) << engine.out();
        const std::vector<Thinking> lines = thinkingLines(engine.out());
        ASSERT_EQ(lines.size(), static_cast<size_t>(c.depth * c.lines)) << engine.out();
        for (int d = 1; d <= c.depth; ++d) {
            std::set<std::string> first;
            for (int k = 0; k < c.lines; ++k) {
                const Thinking& t = lines[(d - 1) * c.lines + k];
                EXPECT_EQ(t.depth, d);
                if (k > 0) {
                    EXPECT_GE(t.score, lines[(d - 1) * c.lines + k - 1].score) << engine.out();
                }
                first.insert(t.pv.substr(0, t.pv.find(' ')));
            }
            EXPECT_EQ(first.size(), static_cast<size_t>(c.lines));
        }
        // The analysis has run to the depth limit; two lines from now on.
        const size_t mark = engine.out().size();
        engine.send("option MultiPV=2\n");
        ASSERT_TRUE(waitForThinking(engine, c.depth, 2, mark)) << engine.out().substr(mark);
        EXPECT_EQ(thinkingLines(engine.out().substr(mark)).size(), 2u * c.depth)
            << engine.out().substr(mark);
        engine.send("exit\nquit\n");
        const enginetest::EngineRun run = engine.finish();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.find("telluser"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("move "), std::string::npos) << run.out;
    }
}

// "hint" with the word: the move the engine expects. A mate in one is found
// by its short search; with the engine pondering, the reply it ponders on.
// Without the word it is accepted and says nothing.
TEST(XboardProtocol2, HintNamesTheExpectedMove) {
    struct Case {
        std::vector<std::string> args;
        std::string input, expected;
    } cases[] = {
        {protocol2, std::string("setboard ") + mateInOne + "\nhint\n", "Hint: a1a8\n"},
        {protocol2, std::string("force\nsetboard ") + matedInOne + "\nhint\n", "Hint: a8b8\n"},
        {{}, std::string("setboard ") + mateInOne + "\nhint\n", ""},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        enginetest::EngineRun run = enginetest::runEngine(c.input, c.args, dir.path());
        EXPECT_EQ(run.out, c.expected) << c.input;
    }
    // The start position: some legal move, and nothing else printed.
    enginetest::EngineRun start = enginetest::runEngine("post\nhint\n", protocol2, dir.path());
    ASSERT_TRUE(startsWith(start.out, "Hint: ")) << start.out;
    EXPECT_TRUE(enginetest::isCoordinateMove(start.out.substr(6, start.out.size() - 7)))
        << start.out;

    enginetest::EngineProcess engine(protocol2, dir.path());
    engine.send("xboard\nprotover 2\nhard\npost\nlevel 40 1 0\ne2e4\n");
    ASSERT_TRUE(engine.waitFor("\nmove ", 20000));
    ASSERT_TRUE(engine.waitFor("\n", 5000, engine.out().find("\nmove ") + 1));
    // The reply it expects is the second move of its last thinking line.
    const std::string before = engine.out().substr(0, engine.out().find("\nmove "));
    const std::vector<Thinking> lines = thinkingLines(before);
    ASSERT_FALSE(lines.empty()) << before;
    const std::string pv = lines.back().pv;
    const std::string reply = pv.substr(pv.find(' ') + 1, 4);
    engine.waitFor("\x01", 300);
    engine.send("hint\n");
    ASSERT_TRUE(engine.waitFor("Hint: ", 10000)) << engine.out();
    engine.send("quit\n");
    const enginetest::EngineRun run = engine.finish();
    const std::string hint = run.out.substr(run.out.find("Hint: "));
    EXPECT_EQ(hint.substr(0, hint.find('\n')), "Hint: " + reply) << run.out;
}

// A book move under the word: a thinking line that names it, in the columns
// of the others, and no summary line of zeros; without the word the designed
// zeros. With nopost neither.
TEST(XboardProtocol2, BookMoveNamedInItsThinkingLine) {
    WorkDir dir("[White \"Fairy-Max\"]\n[Black \"Marbeval 5.3.2 QV\"]\n1.e4 c5 2.Nf3 d6 *\n");
    const std::string zeros =
        "move c7c5\n\nkibitz W: 0 Nodes: 0 QNodes: 0 Evals: 0 cs: 0 knps: 0\n";
    struct Case {
        std::vector<std::string> args;
        std::string input, expected;
    } cases[] = {
        {protocol2, "post\ne2e4\n", " 0     0      0         0  (book c7c5)\nmove c7c5\n"},
        {protocol2, "post\ne2e4\ng1f3\n",
         " 0     0      0         0  (book c7c5)\nmove c7c5\n"
         " 0     0      0         0  (book d7d6)\nmove d7d6\n"},
        {protocol2, "nopost\ne2e4\n", "move c7c5\n"},
        {{}, "post\ne2e4\n", zeros},
    };
    for (const Case& c : cases) {
        enginetest::EngineRun run = enginetest::runEngine(c.input, c.args, dir.path());
        EXPECT_EQ(run.out, c.expected) << c.input;
        EXPECT_EQ(run.status, 0);
    }
}

// "help" lists the protocol-2 commands too under the word.
TEST(XboardProtocol2, HelpListsTheProtocol2Commands) {
    WorkDir dir;
    enginetest::EngineRun run = enginetest::runEngine("help\n", protocol2, dir.path());
    for (const char* word : {"Commands,", "setboard FEN", "Protocol 2", "ping N",
                             "option NAME=VALUE", "analyze", "hint", "? (move now)"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word << "\n" << run.out;
}
