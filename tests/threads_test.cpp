// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "search/search.h"
#include "tablebases/tablebases.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

// An empty working directory, so that no book is found.
class EmptyDir {
  public:
    EmptyDir() {
        char pattern[] = "/tmp/marbeval-threads-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~EmptyDir() {
        if (!path_.empty()) rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The last line of out that starts with prefix, or "".
std::string lastLine(const std::string& out, const std::string& prefix) {
    std::string found;
    for (const std::string& line : splitLines(out))
        if (startsWith(line, prefix)) found = line;
    return found;
}

std::string firstLine(const std::string& out, const std::string& prefix) {
    for (const std::string& line : splitLines(out))
        if (startsWith(line, prefix)) return line;
    return "";
}

// The word after key in line, or "".
std::string wordAfter(const std::string& line, const std::string& key) {
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        if (word == key && in >> word) return word;
    return "";
}

// Waits until a whole line starting with prefix has arrived after from.
bool waitForLine(enginetest::EngineProcess& engine, const std::string& prefix, int timeoutMs,
                 size_t from = 0) {
    if (!engine.waitFor(prefix, timeoutMs, from)) return false;
    return engine.waitFor("\n", timeoutMs, engine.out().find(prefix, from));
}

// The legal move of the side to move that text names, or 0.
Move findMove(const std::string& text) {
    genMoves(checkersOf(board.sideToMove), board.sideToMove, 0, 1, 1);
    for (int i = 0; i < moveLists.plyMoveCount[0]; ++i)
        if (enginetest::moveText(moveLists.plyMoves[0][i]) == text) return moveLists.plyMoves[0][i];
    return 0;
}

// Sets up fen and plays the moves of line on it; false at the first that fails.
bool playLine(const std::string& fen, const std::vector<std::string>& line) {
    buildTables();
    if (!setupPosition(fen.c_str())) return false;
    for (const std::string& m : line) {
        const Move move = findMove(m);
        if (move == 0) return false;
        applyMove(move, board.sideToMove);
        board.sideToMove ^= 1;
    }
    return true;
}

// 1 when text names a legal move after playing the moves of line from fen.
bool isLegalAfter(const std::string& fen, const std::vector<std::string>& line,
                  const std::string& text) {
    return playLine(fen, line) && findMove(text) != 0;
}

// The search benchmark's positions with their depths and node counts, which
// add up to the signature, and the nodes a game search of the same depth
// reports: the same, but where a found mate ends the iterations early.
struct BenchCase {
    const char* fen;
    int depth;
    uint64_t benchNodes;
    uint64_t gameNodes;
};
const BenchCase benchCases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 9, 941241, 941241},
    {"r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4", 9, 1024760, 1024760},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 7, 508784, 508784},
    {"r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8", 8, 920504, 920504},
    {"2rq1rk1/pb1nbppp/1p2pn2/3p4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 0 12", 8, 1005635, 1005635},
    {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", 7, 11104, 1203},
    {"2rr2k1/5ppp/8/8/8/4Q3/4RPPP/4R1K1 w - - 0 1", 7, 1258, 812},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 12, 1447379, 1447379},
    {"8/8/4k3/8/2p5/8/B2P4/4K3 w - - 0 1", 14, 548223, 548223},
    {"8/5pk1/6p1/8/3R4/6P1/5PK1/1r6 b - - 0 40", 11, 4429323, 4429323},
};

// Nodes of a fresh xboard process searching c with one thread and the default hash.
uint64_t xboardNodes(const BenchCase& c, const std::string& dir) {
    enginetest::EngineProcess engine({}, dir);
    engine.send("xboard\ncores 1\nmemory 48\nst 3600\nsd " + std::to_string(c.depth) +
                "\nforce\nsetboard " + c.fen + "\ngo\n");
    EXPECT_TRUE(waitForLine(engine, "kibitz", 300000)) << c.fen;
    engine.send("quit\n");
    const enginetest::EngineRun run = engine.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string kibitz = firstLine(run.out, "kibitz");
    return std::stoull("0" + wordAfter(kibitz, "Nodes:")) +
           std::stoull("0" + wordAfter(kibitz, "QNodes:"));
}

uint64_t uciNodes(const BenchCase& c, const std::string& dir) {
    enginetest::EngineProcess engine({}, dir);
    engine.send("uci\nsetoption name Threads value 4\nsetoption name Threads value 1\n"
                "setoption name Hash value 48\nposition fen " +
                std::string(c.fen) + "\ngo depth " + std::to_string(c.depth) + "\n");
    EXPECT_TRUE(waitForLine(engine, "bestmove", 300000)) << c.fen;
    engine.send("quit\n");
    const enginetest::EngineRun run = engine.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    return std::stoull("0" + wordAfter(lastLine(run.out, "info depth"), "nodes"));
}

// With one thread and the default hash a game searches the benchmark's tree,
// node for node, under either protocol.
TEST(SingleThread, SearchesTheBenchmarkTreeThroughXboard) {
    uint64_t signature = 0;
    for (const BenchCase& c : benchCases) signature += c.benchNodes;
    ASSERT_EQ(signature, 10838211u);
    EmptyDir dir;
    for (const BenchCase& c : benchCases)
        EXPECT_EQ(xboardNodes(c, dir.path()), c.gameNodes) << c.fen;
}

TEST(SingleThread, SearchesTheBenchmarkTreeThroughUci) {
    EmptyDir dir;
    for (const BenchCase& c : benchCases) EXPECT_EQ(uciNodes(c, dir.path()), c.gameNodes) << c.fen;
}

const char* const middleGame = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8";

// Threaded searches under every kind of limit: each ends by itself (or at its
// release line) with one legal move, within the time it was given, and the
// process ends cleanly.
TEST(Threaded, EveryTimeModeEndsWithALegalMoveInTime) {
    struct Case {
        const char* limits;  // sent before "go"
        const char* release; // sent once the search is under way, or ""
        int budgetMs;        // the time on the clock from go (or from the release)
    } xboardCases[] = {
        {"level 40 1 0\ntime 300\notim 300\n", "", 3000},
        {"level 0 1 1\ntime 200\notim 200\n", "", 2000},
        {"st 1\n", "", 1000},
        {"st 60\n", "force\n", 0},
    };
    // What the engine may add to the time it was given: the pipes, the
    // scheduler, and input that is read only every 65,536 nodes of the main
    // thread, which under ThreadSanitizer on a busy machine of two cores
    // took up to 1.5 s. A search that overruns its limit takes far longer.
    const auto latency = std::chrono::milliseconds(3000);
    EmptyDir dir;
    // Sets the engine up and waits until it has read the setup, starts the
    // search, releases it once it is under way when the case says so, and
    // checks that the move is legal and came within the case's time.
    auto play = [&](const std::string& setup, const char* ready, const std::string& go,
                    const Case& c, const char* underWay, const char* moveLine,
                    const char* moveWord) {
        enginetest::EngineProcess engine({}, dir.path());
        engine.send(setup);
        ASSERT_TRUE(engine.waitFor(ready, 60000)) << c.limits;
        auto started = std::chrono::steady_clock::now();
        engine.send(go);
        if (*c.release != 0) {
            ASSERT_TRUE(engine.waitFor(underWay, 60000)) << c.limits;
            started = std::chrono::steady_clock::now();
            engine.send(c.release);
        }
        ASSERT_TRUE(waitForLine(engine, moveLine, 60000)) << c.limits;
        EXPECT_LE(std::chrono::steady_clock::now() - started,
                  std::chrono::milliseconds(c.budgetMs) + latency)
            << c.limits << " then " << c.release;
        engine.send("quit\n");
        const enginetest::EngineRun run = engine.finish();
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string move = wordAfter(lastLine(run.out, moveLine), moveWord);
        EXPECT_TRUE(isLegalAfter(middleGame, {}, move)) << c.limits << " " << move;
    };
    for (const Case& c : xboardCases)
        play(std::string("xboard\nprotover 2\ncores 4\nforce\n") + c.limits + "setboard " +
                 middleGame + "\n",
             "feature", "go\n", c, " 3 ", "move ", "move");

    Case uciCases[] = {
        {"wtime 3000 btime 3000", "", 3000},
        {"wtime 1000 btime 1000 winc 100 binc 100", "", 1000},
        {"movetime 500", "", 500},
        {"infinite", "stop\n", 0},
        {"ponder wtime 2000 btime 2000", "ponderhit\n", 2000},
        {"ponder movetime 300", "stop\n", 0},
    };
    for (const Case& c : uciCases)
        play(std::string("uci\nsetoption name Threads value 3\nposition fen ") + middleGame +
                 "\nisready\n",
             "readyok", std::string("go ") + c.limits + "\n", c, "info depth 3 ", "bestmove",
             "bestmove");
}

// The main thread keeps reading its input while eight threads search.
TEST(Threaded, AnswersWhileEightThreadsSearch) {
    EmptyDir dir;
    enginetest::EngineProcess engine({}, dir.path());
    engine.send("uci\nsetoption name Threads value 8\nposition startpos\ngo infinite\n");
    ASSERT_TRUE(engine.waitFor("info depth 4 ", 60000));
    const size_t before = engine.out().size();
    engine.send("isready\n");
    EXPECT_TRUE(waitForLine(engine, "readyok", 10000, before));
    engine.send("stop\n");
    EXPECT_TRUE(waitForLine(engine, "bestmove", 10000, before));
    engine.send("quit\n");
    const enginetest::EngineRun run = engine.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isLegalAfter(startFen, {}, wordAfter(lastLine(run.out, "bestmove"), "bestmove")));
}

// The answer to "stop" does not wait for the helpers, which are kept for the
// next search: a search sent right after the answer runs to its own depth,
// many threads or few, and so does one after the number of threads changes.
TEST(Threaded, SearchesRightAfterAStopRunToTheirDepth) {
    EmptyDir dir;
    for (const char* threads : {"2", "64"}) {
        enginetest::EngineProcess engine({}, dir.path());
        engine.send(std::string("uci\nsetoption name Threads value ") + threads +
                    "\nposition startpos\ngo infinite\n");
        ASSERT_TRUE(engine.waitFor("info depth 3 ", 60000)) << threads;
        for (const char* next :
             {"go depth 6", "go depth 5", "setoption name Threads value 3\ngo depth 6"}) {
            size_t before = engine.out().size();
            engine.send(std::string("stop\nposition startpos moves e2e4\n") + next + "\n");
            ASSERT_TRUE(waitForLine(engine, "bestmove", 60000, before)) << threads << " " << next;
            before = engine.out().find("bestmove", before) + 1;
            ASSERT_TRUE(waitForLine(engine, "bestmove", 60000, before)) << threads << " " << next;
            const std::string depth = std::string(next).substr(std::string(next).size() - 1);
            EXPECT_NE(engine.out().find("info depth " + depth + " ", before), std::string::npos)
                << threads << " " << next;
            engine.send("position startpos\ngo infinite\n");
            ASSERT_TRUE(engine.waitFor("info depth 3 ", 60000, engine.out().size())) << threads;
        }
        engine.send("quit\n");
        EXPECT_EQ(engine.finish().status, 0) << threads;
    }
}

// Threads and hash sizes changed between games, within a game and during a
// ponder search: every answer is a legal move, and one thread with the
// default hash on a new game searches the designed tree again.
TEST(Threaded, ThreadsAndHashChangeWithinAndBetweenGames) {
    EmptyDir dir;
    {
        enginetest::EngineProcess engine({}, dir.path());
        engine.send("uci\nsetoption name Threads value 3\nsetoption name Hash value 8\n"
                    "position startpos moves e2e4\ngo depth 6\n");
        ASSERT_TRUE(waitForLine(engine, "bestmove", 60000));
        size_t at = engine.out().size();
        engine.send("setoption name Threads value 2\nsetoption name Hash value 64\n"
                    "position startpos moves e2e4 e7e5 g1f3\ngo depth 6\n");
        ASSERT_TRUE(waitForLine(engine, "bestmove", 60000, at));
        const std::string second = engine.out().substr(at);
        EXPECT_TRUE(isLegalAfter(startFen, {"e2e4", "e7e5", "g1f3"},
                                 wordAfter(lastLine(second, "bestmove"), "bestmove")));
        at = engine.out().size();
        engine.send("ucinewgame\nsetoption name Threads value 1\nsetoption name Hash value 48\n"
                    "position startpos\ngo depth 9\n");
        ASSERT_TRUE(waitForLine(engine, "bestmove", 300000, at));
        const std::string third = engine.out().substr(at);
        EXPECT_EQ(wordAfter(lastLine(third, "info depth"), "nodes"), "941241");
        engine.send("quit\n");
        EXPECT_EQ(engine.finish().status, 0);
    }
    {
        // xboard: the engine plays White and ponders; the hash size and the
        // threads change while it ponders, then Black's reply comes.
        enginetest::EngineProcess engine({}, dir.path());
        engine.send("xboard\nnew\nforce\nhard\ncores 2\nmemory 16\nlevel 0 1 0\ntime 300\n"
                    "otim 300\nsetboard " +
                    std::string(middleGame) + "\ngo\n");
        ASSERT_TRUE(waitForLine(engine, "move ", 60000));
        const std::string first = wordAfter(lastLine(engine.out(), "move "), "move");
        ASSERT_TRUE(isLegalAfter(middleGame, {}, first)) << first;
        // Black's reply: its first legal move.
        ASSERT_TRUE(playLine(middleGame, {first}));
        genMoves(checkersOf(board.sideToMove), board.sideToMove, 0, 1, 1);
        const std::string reply = enginetest::moveText(moveLists.plyMoves[0][0]);
        usleep(200000);
        size_t at = engine.out().size();
        engine.send("memory 4\ncores 3\n" + reply + "\n");
        ASSERT_TRUE(waitForLine(engine, "move ", 60000, at));
        const std::string second = wordAfter(lastLine(engine.out().substr(at), "move "), "move");
        EXPECT_TRUE(isLegalAfter(middleGame, {first, reply}, second)) << second;
        engine.send("quit\n");
        const enginetest::EngineRun run = engine.finish();
        EXPECT_EQ(run.status, 0) << run.err;
    }
}

// An xboard analysis with helpers, and lines that change the board, the
// castling layout and the tables while it runs: each waits until every helper
// has stopped, and the analysis goes on with the new position. "." and
// "ping" are answered while it runs.
TEST(Threaded, XboardAnalysisTakesLinesThatChangeItsPosition) {
    EmptyDir dir;
    std::string tables = enginetest::tablesBesideTheCheckout();
    if (tablebasesBuilt && tables.empty()) {
        printf("no Syzygy tables beside the checkout: egtpath names an empty folder, and no "
               "table is loaded\n");
        tables = dir.path();
    }
    for (const char* cores : {"2", "4", "8"}) {
        SCOPED_TRACE(std::string("cores ") + cores);
        enginetest::EngineProcess engine({"--xboard2"}, dir.path());
        engine.send(std::string("xboard\nprotover 2\ncores ") + cores + "\npost\nanalyze\n");
        ASSERT_TRUE(engine.waitFor("\n 3 ", 60000)) << engine.out() << engine.err();
        // Every analysis is past depth 3 when the next line goes, so a depth-3
        // line after it comes from the analysis that the line started.
        auto sendDuringAnalysis = [&](const std::string& line) {
            const size_t mark = engine.out().size();
            engine.send(line + "\n");
            return engine.waitFor("\n 3 ", 60000, mark);
        };
        size_t mark = engine.out().size();
        engine.send(".\nping 1\n");
        ASSERT_TRUE(waitForLine(engine, "pong 1", 60000, mark)) << engine.out() << engine.err();
        EXPECT_NE(engine.out().find("stat01: ", mark), std::string::npos);
        ASSERT_TRUE(sendDuringAnalysis("new")) << engine.out() << engine.err();
        ASSERT_TRUE(sendDuringAnalysis("setboard r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"))
            << engine.out() << engine.err();
        if (tablebasesBuilt) {
            mark = engine.out().size();
            ASSERT_TRUE(sendDuringAnalysis("egtpath syzygy " + tables))
                << engine.out() << engine.err();
            const std::string found = firstLine(engine.out().substr(mark), "# found ");
            ASSERT_TRUE(startsWith(found, "# found ")) << engine.out() << engine.err();
            EXPECT_EQ(startsWith(found, "# found 0 "), tables == dir.path()) << found;
            ASSERT_TRUE(sendDuringAnalysis("setboard 8/8/8/4k3/8/8/8/3QK3 w - - 0 1"))
                << engine.out() << engine.err();
        }
        mark = engine.out().size();
        engine.send(".\nping 2\n");
        ASSERT_TRUE(waitForLine(engine, "pong 2", 60000, mark)) << engine.out() << engine.err();
        ASSERT_TRUE(sendDuringAnalysis("new")) << engine.out() << engine.err();
        engine.send("exit\nquit\n");
        const enginetest::EngineRun run = engine.finish(60000);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("ThreadSanitizer"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("move "), std::string::npos) << run.out;
    }
}

// In-process: helpers search beside the main thread and leave its position
// and its line alone; their nodes are counted, each search's alone: helpers
// kept from a search and stopped before they search again count nothing.
TEST(Threaded, HelpersSearchBesideTheMainThread) {
    buildTables();
    // A standard input with nothing waiting, so that no poll stops the search.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int savedInput = dup(0);
    dup2(fds[0], 0);
    forgetSearches();
    ASSERT_TRUE(setupPosition(middleGame));
    const enginetest::BoardState before = enginetest::BoardState::take();
    enginetest::searchWithHelpers(3, 6);
    const uint64_t firstSearchNodes = helperNodes() + helperQuiescenceNodes();
    const Move best = searchThread.principalLine[0][0];
    threadCount = 3;
    clearHelperCounts();
    stopFlag = 1;
    startHelpers(checkersOf(board.sideToMove), board.sideToMove);
    stopHelpers();
    stopFlag = 0;
    threadCount = 1;
    const uint64_t stoppedSearchNodes = helperNodes() + helperQuiescenceNodes();
    const uint64_t stoppedSearchEvaluations = helperEvaluations();
    dup2(savedInput, 0);
    close(savedInput), close(fds[0]), close(fds[1]);
    EXPECT_EQ(stopFlag.load(), 0);
    EXPECT_TRUE(enginetest::BoardState::take() == before);
    EXPECT_GT(firstSearchNodes, 0u);
    EXPECT_EQ(stoppedSearchNodes, 0u);
    EXPECT_EQ(stoppedSearchEvaluations, 0u);
    EXPECT_TRUE(isLegalAfter(middleGame, {}, enginetest::moveText(best)));
}

} // namespace
