// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/engine_process.h"
#include "tests/test_helpers.h"

#if defined(MARBEVAL_FATHOM)
#include <tbprobe.h>
#endif

namespace {

using enginetest::splitLines;
using enginetest::WorkDir;

// The 3-4-piece tables: the folder that MARBEVAL_SYZYGY_PATH names, or else
// the one beside the checkout (or beside the folder of worktrees).
std::string findTables() {
    const char* named = getenv("MARBEVAL_SYZYGY_PATH");
    if (named != nullptr && *named != '\0') return named;
    const std::string beside = enginetest::tablesBesideTheCheckout();
    return beside.empty() ? MARBEVAL_SOURCE_DIR "/../shared/data/syzygy" : beside;
}
const std::string tablesPath = findTables();

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The tables this test needs, or the reason the test is skipped.
std::string missingTables() {
#if !defined(MARBEVAL_FATHOM)
    return "the engine is built without Fathom (install libfathom-dev and configure again)";
#else
    struct stat st;
    if (stat((tablesPath + "/KQvKR.rtbw").c_str(), &st) != 0)
        return "no Syzygy tables in " + tablesPath +
               " (the 3-4-piece set is needed: put it there, or name its folder in "
               "MARBEVAL_SYZYGY_PATH)";
    return "";
#endif
}

#define SKIP_WITHOUT_TABLES()                                                                      \
    do {                                                                                           \
        const std::string missing = missingTables();                                               \
        if (!missing.empty()) GTEST_SKIP() << missing;                                             \
    } while (0)

// The last UCI info line with a score, and the best move.
struct Answer {
    std::string bestmove;
    std::string scoreKind; // "cp" or "mate"
    int score = 0;
    long long tbhits = -1;
    std::vector<std::string> pv;
};

Answer lastAnswer(const std::string& out) {
    Answer a;
    for (const std::string& line : splitLines(out)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "bestmove") {
            in >> a.bestmove;
        } else if (word == "info" && line.find(" score ") != std::string::npos) {
            a.pv.clear();
            a.tbhits = -1;
            bool inPv = false;
            while (in >> word) {
                if (inPv) {
                    a.pv.push_back(word);
                } else if (word == "score") {
                    in >> a.scoreKind >> a.score;
                } else if (word == "tbhits") {
                    in >> a.tbhits;
                } else if (word == "pv") {
                    inPv = true;
                }
            }
        }
    }
    return a;
}

std::string uciSearch(const std::string& options, const std::string& fen, const std::string& go) {
    WorkDir dir;
    const std::string input = "uci\n" + options + "position fen " + fen + "\n" + go + "\nisready\n";
    enginetest::EngineProcess engine({}, dir.path());
    engine.send(input);
    engine.waitFor("readyok", 60000);
    return engine.finish().out;
}

#if defined(MARBEVAL_FATHOM)

// The position of FEN text in the prober's terms.
struct Probe {
    uint64_t white = 0, black = 0, kings = 0, queens = 0, rooks = 0, bishops = 0, knights = 0,
             pawns = 0;
    unsigned ep = 0, rule50 = 0;
    bool whiteToMove = true;
};

Probe readFen(const std::string& fen) {
    Probe p;
    std::istringstream in(fen);
    std::string placement, side, castling, ep;
    in >> placement >> side >> castling >> ep >> p.rule50;
    int rank = 7, file = 0;
    for (char c : placement) {
        if (c == '/') {
            --rank, file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else {
            const uint64_t bit = uint64_t{1} << (8 * rank + file++);
            (isupper(c) ? p.white : p.black) |= bit;
            switch (tolower(c)) {
            case 'k':
                p.kings |= bit;
                break;
            case 'q':
                p.queens |= bit;
                break;
            case 'r':
                p.rooks |= bit;
                break;
            case 'b':
                p.bishops |= bit;
                break;
            case 'n':
                p.knights |= bit;
                break;
            case 'p':
                p.pawns |= bit;
                break;
            }
        }
    }
    p.whiteToMove = side == "w";
    if (ep != "-") p.ep = (ep[0] - 'a') + 8 * (ep[1] - '1');
    return p;
}

// The prober's value for the side to move after move text (as the root
// counts it, with the half-move count), and the best value of any move.
struct MoveValue {
    unsigned move = 99, best = 99;
};

MoveValue valueOfMove(const std::string& fen, const std::string& move) {
    static bool loaded = false;
    if (!loaded) loaded = tb_init(tablesPath.c_str());
    const Probe p = readFen(fen);
    static unsigned results[TB_MAX_MOVES];
    MoveValue v;
    const unsigned root =
        tb_probe_root(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns,
                      p.rule50, 0, p.ep, p.whiteToMove, results);
    if (root == TB_RESULT_FAILED) return v;
    static const char promotions[] = " qrbn";
    v.best = 0;
    for (int i = 0; results[i] != TB_RESULT_FAILED; ++i) {
        const unsigned r = results[i];
        std::string text = enginetest::moveText(makeMove(
            static_cast<Square>(TB_GET_FROM(r)), static_cast<Square>(TB_GET_TO(r)), pawn, 0));
        if (TB_GET_PROMOTES(r) != 0) text += promotions[TB_GET_PROMOTES(r)];
        if (TB_GET_WDL(r) > v.best) v.best = TB_GET_WDL(r);
        if (text == move) v.move = TB_GET_WDL(r);
    }
    return v;
}

#endif

// Positions with their values in the tables: the engine's move keeps the
// value, the score says what the tables say, and the line shown can be played.
TEST(Tablebases, EngineMoveKeepsTheValue) {
    SKIP_WITHOUT_TABLES();
#if defined(MARBEVAL_FATHOM)
    enum Kind { win, draw, loss, cursed };
    struct Case {
        const char* fen;
        Kind kind;
        const char* what;
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/8/8/3QK3 w - - 0 1", win, "KQvK"},
        {"8/8/8/3k4/8/8/8/KBN5 w - - 0 1", win, "KBNvK, a long win"},
        {"8/8/8/8/8/2k5/8/K2q4 w - - 0 1", loss, "KvKQ, lost"},
        {"8/8/8/8/8/1k6/2q5/K2R4 w - - 0 1", draw, "KRvKQ, two moves of thirteen hold"},
        {"3k4/8/8/8/8/8/3P4/3K4 b - - 0 1", draw, "KPvK, the defender to move"},
        {"8/8/8/8/8/4k3/4P3/4K3 w - - 0 1", draw, "KPvK, the attacker to move, drawn"},
        {"8/8/4k3/8/1r6/8/3R4/4K3 w - - 0 1", draw, "KRvKR"},
        {"8/8/8/8/3pP3/8/6K1/k7 b - e3 0 1", win, "KPvKP, the pawn passes by instead of taking"},
        {"8/6P1/8/8/8/8/k7/4K3 w - - 0 1", win, "KPvK, promotion"},
        {"8/8/8/4k3/8/8/8/3QK3 w - - 90 80", cursed, "KQvK, the fifty-move rule spoils the win"},
        {"1k6/8/1K6/8/8/8/8/3Q4 w - - 99 80", win, "KQvK, mate on the last move before the rule"},
    };
    for (const Case& c : cases) {
        const std::string out =
            uciSearch("setoption name SyzygyPath value " + tablesPath + "\n", c.fen, "go depth 8");
        ASSERT_NE(out.find("info string found 70 tablebases"), std::string::npos) << out;
        const Answer a = lastAnswer(out);
        const MoveValue v = valueOfMove(c.fen, a.bestmove);
        EXPECT_EQ(v.move, v.best) << c.what << ": " << a.bestmove << " gives up the value";
        const unsigned expected[] = {TB_WIN, TB_DRAW, TB_LOSS, TB_CURSED_WIN};
        EXPECT_EQ(v.best, expected[c.kind]) << c.what;
        if (a.scoreKind == "cp") {
            const int low = c.kind == win ? 20000 : c.kind == loss ? -31935 : 0;
            const int high = c.kind == win ? 31935 : c.kind == loss ? -20000 : 0;
            EXPECT_GE(a.score, low) << c.what;
            EXPECT_LE(a.score, high) << c.what;
        } else {
            EXPECT_EQ(a.scoreKind, "mate") << c.what;
            EXPECT_TRUE(c.kind == win ? a.score > 0 : c.kind == loss && a.score < 0) << c.what;
        }
        EXPECT_GE(a.tbhits, 1) << c.what;
        ASSERT_FALSE(a.pv.empty()) << c.what;
        EXPECT_EQ(a.pv[0], a.bestmove) << c.what;
        // Every move of the line is legal where it stands.
        std::string line;
        for (const std::string& m : a.pv) line += " " + m;
        const enginetest::EngineRun replay = enginetest::runEngine(
            "uci\nposition fen " + std::string(c.fen) + " moves" + line + "\nisready\n");
        EXPECT_EQ(replay.out.find("illegal move"), std::string::npos) << c.what << line;
    }
#endif
}

// A move that mates at once is played and shown as mate in one, whatever the
// half-move count makes of the win in the tables, under either setting of the
// fifty-move rule.
TEST(Tablebases, MateAtOnceIsPlayedAsMate) {
    SKIP_WITHOUT_TABLES();
    const std::string path = "setoption name SyzygyPath value " + tablesPath + "\n";
    const std::string ruleOff = path + "setoption name Syzygy50MoveRule value false\n";
    struct Case {
        std::string options;
        const char* fen;
        const char* move;
    };
    const Case cases[] = {
        {path, "k7/8/1K6/8/8/8/8/6Q1 w - - 0 1", "g1g8"},
        {path, "k7/8/1K6/8/8/8/8/6Q1 w - - 99 1", "g1g8"},
        {path, "k7/8/1K6/8/8/8/8/6Q1 w - - 100 1", "g1g8"},
        {path, "k7/8/1K6/8/8/8/8/6Q1 w - - 150 1", "g1g8"},
        {ruleOff, "k7/8/1K6/8/8/8/8/6Q1 w - - 100 1", "g1g8"},
        {path, "8/8/8/8/8/2k5/3q4/K7 b - - 99 80", "d2b2"},
    };
    for (const Case& c : cases) {
        const Answer a = lastAnswer(uciSearch(c.options, c.fen, "go depth 5"));
        EXPECT_EQ(a.bestmove, c.move) << c.fen;
        EXPECT_EQ(a.scoreKind, "mate") << c.fen;
        EXPECT_EQ(a.score, 1) << c.fen;
        EXPECT_GE(a.tbhits, 1) << c.fen;
    }
}

// The settings: the fifty-move rule off counts the spoilt win as a win, a
// probe limit below the position's pieces leaves it to the search, and with
// more threads the value is kept just as well.
TEST(Tablebases, SettingsChangeWhatCounts) {
    SKIP_WITHOUT_TABLES();
    const std::string path = "setoption name SyzygyPath value " + tablesPath + "\n";
    struct Case {
        std::string options;
        const char* fen;
        int minScore, maxScore;
        const char* what;
    };
    const Case cases[] = {
        {path + "setoption name Syzygy50MoveRule value false\n", "8/8/8/4k3/8/8/8/3QK3 w - - 90 80",
         20000, 31935, "the spoilt win is a win"},
        {path + "setoption name SyzygyProbeLimit value 3\n", "8/8/8/4k3/8/8/8/1B1QK3 w - - 0 1",
         500, 5000, "four pieces, three probed"},
        {path + "setoption name Threads value 4\n", "8/8/8/4k3/8/8/8/1B1QK3 w - - 0 1", 20000,
         31935, "four threads"},
        {path + "setoption name SyzygyProbeDepth value 100\n", "8/8/8/8/8/2k5/8/K2q4 w - - 0 1",
         -31935, -20000, "the root probed whatever the probe depth"},
    };
    for (const Case& c : cases) {
        const Answer a = lastAnswer(uciSearch(c.options, c.fen, "go depth 7"));
        if (a.scoreKind == "mate") continue;
        EXPECT_GE(a.score, c.minScore) << c.what;
        EXPECT_LE(a.score, c.maxScore) << c.what;
        EXPECT_FALSE(a.bestmove.empty()) << c.what;
    }
}

// Paths that give no tables, or tables that cannot be read, are reported in
// an info string, and searches go on without them; a path changed between
// games or while a search runs takes effect after the search.
TEST(Tablebases, BadPathsAreReported) {
    SKIP_WITHOUT_TABLES();
    WorkDir broken;
    auto write = [&](const std::string& name, const std::string& bytes) {
        FILE* f = fopen((broken.path() + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    };
    std::string noise(1040, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 % 251);
    write("KQvK.rtbw", noise);                                                // not a table
    write("KRvK.rtbw", noise.substr(0, 100));                                 // cut short
    write("KPvK.rtbz", "");                                                   // empty
    write("KBvK.rtbw", std::string("\x71\xe8\x23\x5d", 4) + noise.substr(4)); // a table's start
    write("README", "not a table\n");
    struct Case {
        std::string path;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"/nonexistent/syzygy",
         {"info string found 0 tablebases", "no folder /nonexistent/syzygy"}},
        {broken.path(),
         {"info string found 0 tablebases", "KQvK.rtbw not a table file", "KRvK.rtbw incomplete",
          "KPvK.rtbz incomplete", "the prober fails on the tables in " + broken.path()}},
        {broken.path() + ":" + tablesPath,
         {"info string found 70 tablebases", "the prober fails on the tables in"}},
        {"/nonexistent:" + tablesPath,
         {"info string found 70 tablebases", "no folder /nonexistent"}},
    };
    for (const Case& c : cases) {
        const std::string out = uciSearch("setoption name SyzygyPath value " + c.path + "\n",
                                          "8/8/8/4k3/8/8/8/1B1QK3 w - - 0 1", "go depth 5");
        for (const std::string& s : c.said)
            EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
        EXPECT_NE(out.find("bestmove "), std::string::npos) << c.path;
    }
    for (const char* f : {"KQvK.rtbw", "KRvK.rtbw", "KPvK.rtbz", "KBvK.rtbw", "README"})
        remove((broken.path() + "/" + f).c_str());

    // A FIFO in a later folder named like a table an earlier one holds: the
    // prober would open it loading that folder, so the folder is left out,
    // under either protocol, and the engine answers.
    WorkDir first, second;
    for (const auto& [folder, table] : {std::pair{&first, "KQvK"}, std::pair{&second, "KRvK"}})
        for (const char* suffix : {".rtbw", ".rtbz"})
            ASSERT_EQ(symlink((tablesPath + "/" + table + suffix).c_str(),
                              (folder->path() + "/" + table + suffix).c_str()),
                      0);
    const std::string fifo = second.path() + "/KQvK.rtbw";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string both = first.path() + ":" + second.path();
    const std::string said = "found 2 tablebases; not used: KQvK.rtbw incomplete, the prober fails "
                             "on the tables in " +
                             second.path();
    const std::string uci = uciSearch("setoption name SyzygyPath value " + both + "\n",
                                      "8/8/8/4k3/8/8/8/3QK3 w - - 0 1", "go depth 5");
    EXPECT_NE(uci.find("info string " + said + "\n"), std::string::npos) << uci;
    EXPECT_NE(uci.find("readyok"), std::string::npos) << uci;
    const enginetest::EngineRun xboard = enginetest::runEngine(
        "xboard\nprotover 2\negtpath syzygy " + both + "\nping 1\n", {"--xboard2"}, "", 60000);
    EXPECT_NE(xboard.out.find(said + "\npong 1\n"), std::string::npos) << xboard.out;
    for (const WorkDir* folder : {&first, &second})
        for (const char* f : {"KQvK.rtbw", "KQvK.rtbz", "KRvK.rtbw", "KRvK.rtbz"})
            remove((folder->path() + "/" + f).c_str());

    // Changed between games, to nothing and back, and during a search.
    WorkDir dir;
    enginetest::EngineProcess engine({}, dir.path());
    const std::string fen = "position fen 8/8/8/4k3/8/8/8/1B1QK3 w - - 0 1\n";
    engine.send("uci\nsetoption name SyzygyPath value " + tablesPath + "\n" + fen +
                "go depth 5\nucinewgame\nsetoption name SyzygyPath value <empty>\n" + fen +
                "go depth 5\nisready\n");
    ASSERT_TRUE(engine.waitFor("readyok", 60000));
    engine.send("setoption name SyzygyPath value " + tablesPath + "\n" + fen +
                "go infinite\nsetoption name SyzygyPath value /nonexistent\n");
    usleep(200000);
    engine.send("stop\nisready\n");
    engine.send(fen + "go depth 5\nquit\n");
    const enginetest::EngineRun run = engine.finish(60000);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> order;
    for (const std::string& line : splitLines(run.out))
        if (startsWith(line, "bestmove") || startsWith(line, "info string")) order.push_back(line);
    ASSERT_EQ(order.size(), 7u) << run.out;
    EXPECT_EQ(order[0], "info string found 70 tablebases");
    EXPECT_EQ(order[3], "info string found 70 tablebases");
    EXPECT_TRUE(startsWith(order[4], "bestmove")) << "the path changes after the search";
    EXPECT_EQ(order[5], "info string found 0 tablebases; not used: no folder /nonexistent");
    // Without tables the info lines carry no tbhits.
    const std::string out =
        enginetest::runEngine("uci\nsetoption name SyzygyPath value " + tablesPath +
                              "\nsetoption name SyzygyPath value <empty>\n" + fen + "go depth 4\n")
            .out;
    EXPECT_EQ(out.find("tbhits"), std::string::npos);
    EXPECT_EQ(out.find("info string"), out.rfind("info string")) << "setting no path says nothing";
}

// xboard's own command sets the same path; other kinds of tables are not read.
TEST(Tablebases, XboardEgtpath) {
    SKIP_WITHOUT_TABLES();
#if defined(MARBEVAL_FATHOM)
    const char* fen = "8/8/8/8/8/2k5/8/K2q4 w - - 0 1";
    WorkDir dir;
    enginetest::EngineProcess engine({}, dir.path());
    engine.send("xboard\negtpath nalimov /tmp\negtpath syzygy " + tablesPath +
                "\nforce\nsetboard " + fen + "\nsd 6\ngo\n");
    ASSERT_TRUE(engine.waitFor("\nmove ", 60000));
    engine.send("quit\n");
    const enginetest::EngineRun run = engine.finish(60000);
    const std::vector<std::string> lines = splitLines(run.out);
    int told = 0;
    std::string move;
    for (const std::string& line : lines) {
        if (startsWith(line, "telluser")) {
            ++told;
            EXPECT_EQ(line, "telluser found 70 tablebases");
        }
        if (startsWith(line, "move ")) move = line.substr(5);
        EXPECT_EQ(line.find("UNKNOWN"), std::string::npos) << line;
    }
    EXPECT_EQ(told, 1);
    const MoveValue v = valueOfMove(fen, move);
    EXPECT_EQ(v.move, v.best) << move;
    // The thinking lines keep their columns: the score is a tablebase loss.
    bool shown = false;
    for (const std::string& line : lines) {
        int depth = 0, score = 0;
        if (sscanf(line.c_str(), "%d %d", &depth, &score) == 2 && depth == 6) {
            shown = true;
            EXPECT_LT(score, -20000) << line;
        }
    }
    EXPECT_TRUE(shown) << run.out;

    // While the engine ponders, the path waits until the ponder search ends.
    enginetest::EngineProcess ponderer({}, dir.path());
    ponderer.send("xboard\nnew\nhard\nsd 4\ngo\n");
    ASSERT_TRUE(ponderer.waitFor("\nmove ", 60000));
    usleep(100000);
    ponderer.send("egtpath syzygy " + tablesPath + "\n");
    ASSERT_TRUE(ponderer.waitFor("telluser found 70 tablebases", 60000));
    ponderer.send("quit\n");
    EXPECT_EQ(ponderer.finish(60000).status, 0);
#endif
}

} // namespace
