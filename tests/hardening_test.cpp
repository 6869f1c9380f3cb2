// SPDX-License-Identifier: GPL-3.0-or-later
// Long and odd games through the real engine binary: a game past the 1024-ply
// history, take-backs far beyond the start, extreme FEN clocks, extreme depth
// limits, the end of input while the engine searches or ponders, and book and
// table files that are no regular file. Each must leave the engine sound: its
// move counts agree with a fresh engine set up on the same position, and
// every move it plays is legal.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "notation/notation.h"
#include "protocol/protocol.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

// A fresh empty working directory, so that no book file is found.
std::string emptyWorkDir() {
    char path[] = "/tmp/marbeval-hardening-XXXXXX";
    const char* made = mkdtemp(path);
    return made != nullptr ? made : "";
}

enginetest::EngineRun run(const std::string& input, int timeoutMs = 60000) {
    return enginetest::runEngine(input, {}, emptyWorkDir(), timeoutMs);
}

std::string repeat(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

// The "Depth: n Nodes: m" lines of the output, in order.
std::vector<std::string> perftLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Depth: ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// The moves of the engine's "move " lines, in order.
std::vector<std::string> playedMoves(const std::string& out) {
    std::vector<std::string> moves;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("move ", 0) == 0) moves.push_back(line.substr(5));
    }
    return moves;
}

// The perft lines to depth 3 of a fresh engine set up with the given lines.
std::vector<std::string> freshPerft(const std::string& setup) {
    return perftLines(run(setup + "sd 3\nperft\nquit\n").out);
}

// The legal moves, in coordinate form, after the given set-up lines, as a
// fresh engine lists them with "divide" at depth 1.
std::set<std::string> legalMoves(const std::string& setup) {
    std::set<std::string> moves;
    std::istringstream in(run(setup + "sd 1\ndivide\nquit\n").out);
    for (std::string line; std::getline(in, line);) {
        size_t blank = line.find(' ');
        if (blank == 4 || blank == 5) moves.insert(line.substr(0, blank));
    }
    return moves;
}

// A game in which no piece is ever captured: twelve pairs of pawn moves, each
// followed by knightRounds rounds of Nf3 Nf6 Ng1 Ng8. The positions repeat,
// so the engine adjudicates repetitions along the way, but no pawn waits 100
// plies, and the game ends with the knights at home and White to move.
constexpr int knightRounds = 23;
constexpr int longGamePlies = 12 * (2 + 4 * knightRounds); // 1128

std::vector<std::string> longGameMoves() {
    const char* pawnPairs[12][2] = {{"a2a3", "a7a6"}, {"b2b3", "b7b6"}, {"c2c3", "c7c6"},
                                    {"d2d3", "d7d6"}, {"e2e3", "e7e6"}, {"h2h3", "h7h6"},
                                    {"a3a4", "a6a5"}, {"b3b4", "b6b5"}, {"c3c4", "c6c5"},
                                    {"d3d4", "d6d5"}, {"e3e4", "e6e5"}, {"h3h4", "h6h5"}};
    std::vector<std::string> moves;
    for (auto& pair : pawnPairs) {
        moves.push_back(pair[0]);
        moves.push_back(pair[1]);
        for (int r = 0; r < knightRounds; ++r) {
            moves.push_back("Nf3");
            moves.push_back("Nf6");
            moves.push_back("Ng1");
            // Every other round in coordinate form, to mix both notations.
            moves.push_back(r % 2 == 0 ? "Ng8" : "f6g8");
        }
    }
    return moves;
}

std::string movesText(const std::vector<std::string>& moves, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && i < moves.size(); ++i) text += moves[i] + "\n";
    return text;
}

// Waits until a whole line beginning with prefix has arrived after from.
bool waitForLine(enginetest::EngineProcess& engine, const std::string& prefix, size_t from = 0,
                 int timeoutMs = 20000) {
    if (!engine.waitFor(prefix, timeoutMs, from)) return false;
    return engine.waitFor("\n", timeoutMs, engine.out().find(prefix, from));
}

const char* const longGameFinal = "rnbqkbnr/5pp1/8/ppppp2p/PPPPP2P/8/5PP1/RNBQKBNR w KQkq - 0 1";

} // namespace

TEST(HardeningLongGame, ForcedGamePastTheHistoryStaysSound) {
    std::vector<std::string> moves = longGameMoves();
    ASSERT_EQ(moves.size(), static_cast<size_t>(longGamePlies));
    auto r = run("force\n" + movesText(moves, moves.size()) + "sd 3\nperft\nsd 4\ngo\n");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    // Every move of the game was accepted.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("UNKNOWN COMMAND"), std::string::npos);
    std::string setup = std::string("setboard ") + longGameFinal + "\n";
    EXPECT_EQ(perftLines(r.out), freshPerft(setup));
    std::vector<std::string> played = playedMoves(r.out);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(legalMoves(setup).count(played[0]), 1u) << played[0];
}

// After a game longer than the history and a search on top of it, "undo" takes
// back what is recorded and stops there. The search builds on the same history
// stack as the game, so the oldest game plies cannot all stay recorded; but
// each ply that "undo" does take back must be the real one, and the position
// it stops in one that the game went through.
TEST(HardeningLongGame, UndoAfterSearchStopsInAPositionOfTheGame) {
    std::vector<std::string> moves = longGameMoves();
    enginetest::EngineProcess engine({}, emptyWorkDir());
    engine.send("force\n" + movesText(moves, moves.size()) + "sd 6\ngo\n");
    ASSERT_TRUE(waitForLine(engine, "move "));
    engine.send("force\n" + repeat("undo\n", 900) + "sd 2\nperft\n" + repeat("undo\n", 2000) +
                "perft\nquit\n");
    auto r = engine.finish(60000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = perftLines(r.out);
    ASSERT_EQ(lines.size(), 4u);

    // 1128 game plies and the engine's move: 900 take-backs leave 229 plies.
    const size_t total = longGamePlies + 1;
    std::string prefix = "force\n" + movesText(moves, total - 900) + "sd 2\nperft\n";
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              perftLines(run(prefix).out));

    // The counts of every position the game went through between 1023 and 900
    // plies before its end, from one fresh engine replaying the game.
    std::string replay = "force\n" + movesText(moves, total - 1023) + "sd 2\n";
    for (size_t ply = total - 1023; ply <= total - 900; ++ply)
        replay += "perft\n" + moves[ply] + "\n";
    std::vector<std::string> known = perftLines(run(replay).out);
    std::set<std::pair<std::string, std::string>> reached;
    for (size_t i = 0; i + 1 < known.size(); i += 2) reached.insert({known[i], known[i + 1]});
    EXPECT_EQ(reached.count({lines[2], lines[3]}), 1u) << lines[2] << ", " << lines[3];
}

TEST(HardeningUndo, ThousandsOfTakeBacksBeyondTheStart) {
    const std::string kiwipete =
        "setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1\n";
    struct Case {
        const char* name;
        std::string setup; // where the take-backs must stop
        std::string moves;
        std::string takeBacks;
    } cases[] = {
        {"undo from the start position", "", "force\ne2e4\ne7e5\nNf3\n", repeat("undo\n", 3000)},
        {"remove from the start position", "", "force\ne2e4\ne7e5\nNf3\nNc6\n",
         repeat("remove\n", 3000)},
        {"both mixed", "", "force\nd2d4\nNf6\n", repeat("undo\nremove\nremove\n", 1500)},
        {"undo after setboard", kiwipete, "force\nO-O\nO-O-O\nd5e6\n", repeat("undo\n", 2000)},
        {"remove after setboard", kiwipete, "force\nBxa6\nbxc3\n", repeat("remove\n", 2000)},
        // The engine plays Black: its replies are taken back with the rest.
        {"remove while the engine plays", "", "st 1\ne2e4\n", repeat("remove\n", 2000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run(c.setup + c.moves + c.takeBacks + "force\nsd 3\nperft\nquit\n");
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(perftLines(r.out), freshPerft(c.setup));
    }
}

// The clocks of a FEN are limited so that they fit the engine's counters; the
// position itself is unaffected, and the engine goes on playing from it.
TEST(HardeningSetboard, ExtremeClocksOfAFen) {
    const std::string placement =
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
    const std::string plain = "setboard " + placement + " 0 1\n";
    const std::vector<std::string> expected = freshPerft(plain);
    ASSERT_EQ(expected.size(), 3u);
    const std::set<std::string> legal = legalMoves(plain);
    for (const char* clocks :
         {"500 100000", "-5 -9", "127 512", "100 1", "99 513", "128 1025", "2147483647 2147483647",
          "-2147483648 -2147483648", "99999999999999 99999999999999", "0 0", "x y"}) {
        SCOPED_TRACE(clocks);
        std::string fen = "setboard " + placement + " " + clocks + "\n";
        // Counts after setup, after a move and its take-back, and after the
        // engine's own move and its take-back; then the engine moves again.
        auto r = run(fen + "force\nsd 3\nperft\nQf3f5\nundo\nperft\nsd 2\ngo\nforce\nundo\nsd 3\n"
                           "perft\nsd 2\ngo\n");
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> lines = perftLines(r.out);
        std::vector<std::string> thrice = expected;
        thrice.insert(thrice.end(), expected.begin(), expected.end());
        thrice.insert(thrice.end(), expected.begin(), expected.end());
        EXPECT_EQ(lines, thrice);
        std::vector<std::string> played = playedMoves(r.out);
        ASSERT_EQ(played.size(), 2u);
        EXPECT_EQ(legal.count(played[0]), 1u) << played[0];
        EXPECT_EQ(legal.count(played[1]), 1u) << played[1];
    }
}

// Whatever the depth limit, "go" ends (with "st 1" as the time limit) and plays
// a legal move, also when the last search's best move belongs to the other side.
TEST(HardeningDepth, ExtremeDepthLimitsWithGo) {
    const std::set<std::string> startMoves = legalMoves("");
    for (const char* depth : {"0", "1", "1000", "-7", "63", "64"}) {
        SCOPED_TRACE(depth);
        std::string limit = std::string("st 1\nsd ") + depth + "\n";
        enginetest::EngineProcess engine({}, emptyWorkDir());
        engine.send(limit + "go\n");
        ASSERT_TRUE(waitForLine(engine, "move "));
        std::vector<std::string> first = playedMoves(engine.out());
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(startMoves.count(first[0]), 1u) << first[0];

        // The engine played White's move; now it plays Black's with the same limit.
        size_t seen = engine.out().size();
        engine.send("go\n");
        ASSERT_TRUE(waitForLine(engine, "move ", seen));
        engine.send("quit\n");
        auto r = engine.finish(20000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> both = playedMoves(r.out);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(legalMoves("force\n" + both[0] + "\n").count(both[1]), 1u) << both[1];
    }
}

// A position whose captures go on and on: nearly every node is one of the
// quiescence search, and each limit, "stop" and the end of input must still
// end the search soon (it took 11 to 30 seconds when only the main search's
// nodes counted toward the poll). The bound only catches a search that runs on.
TEST(HardeningQuiescence, EveryLimitEndsASearchOfCaptures) {
    const std::string fen = "rrqqqqrr/1k1qq3/8/8/8/8/1K1QQ3/RRQQQQRR w - - 0 1";
    const int boundMs = 8000;
    struct Case {
        std::string setup, go, release, answer;
    } cases[] = {
        {"uci\nposition fen " + fen + "\n", "go movetime 100\n", "", "bestmove "},
        {"uci\nposition fen " + fen + "\n", "go infinite\n", "stop\n", "bestmove "},
        {"uci\nposition fen " + fen + "\n", "go wtime 1000 btime 1000\n", "", "bestmove "},
        {"uci\nposition fen " + fen + "\n", "go nodes 20000\n", "", "bestmove "},
        {"uci\nposition fen " + fen + "\n", "go depth 30\n", "quit\n", "bestmove "},
        {"uci\nposition fen " + fen + "\n", "go ponder\n", "ponderhit\nstop\n", "bestmove "},
        {"uci\nposition fen " + fen + "\n", "go depth 30\n", "end", ""},
        {"force\nst 1\nsetboard " + fen + "\n", "go\n", "", "move "},
        {"force\nlevel 40 5 0\ntime 100\notim 100\nsetboard " + fen + "\n", "go\n", "", "move "},
        {"force\nsd 30\nsetboard " + fen + "\n", "go\n", "?\n", "move "},
        {"force\nlevel 40 5 0\ntime -5\notim 100\nsetboard " + fen + "\n", "go\n", "", "move "},
        {"force\nsd 30\nsetboard " + fen + "\n", "go\n", "end", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.go + c.release);
        enginetest::EngineProcess engine({}, emptyWorkDir());
        engine.send(c.setup + (c.setup[0] == 'u' ? "isready\n" : "xboard\n"));
        ASSERT_TRUE(engine.waitFor(c.setup[0] == 'u' ? "readyok" : "feature"));
        engine.send(c.go);
        if (!c.release.empty()) usleep(100000);
        if (c.release == "end") {
            auto r = engine.finish(boundMs);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.status, 0);
            continue;
        }
        engine.send(c.release);
        EXPECT_TRUE(engine.waitFor(c.answer, boundMs));
        engine.send("quit\n");
        auto r = engine.finish(boundMs);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(HardeningEndOfInput, ClosedDuringASearch) {
    enginetest::EngineProcess engine({}, emptyWorkDir());
    engine.send("sd 1000\nst 1000\ngo\n");
    ASSERT_TRUE(engine.waitFor(" 3 ", 20000));
    engine.closeInput();
    auto r = engine.finish(10000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> played = playedMoves(r.out);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(legalMoves("").count(played[0]), 1u) << played[0];
}

TEST(HardeningEndOfInput, ClosedDuringAPonderSearch) {
    enginetest::EngineProcess engine({}, emptyWorkDir());
    // The engine answers as Black within a second, then ponders: its thinking
    // lines then show the expected reply in parentheses.
    engine.send("hard\npost\nst 1\ne2e4\n");
    ASSERT_TRUE(waitForLine(engine, "move "));
    size_t seen = engine.out().find("move ");
    ASSERT_TRUE(engine.waitFor("(", 20000, seen));
    engine.closeInput();
    auto r = engine.finish(10000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(playedMoves(r.out).size(), 1u);
}

// While the engine ponders, the interface sends "time", "otim" and the move as
// three lines at once. The search must take them all at its next poll: one
// line per poll would cost two further poll intervals (65536 nodes each) of
// the engine's own clock on every move.
TEST(HardeningPonder, EveryWaitingLineIsHandledAtOnePoll) {
    initializeEngine();
    setupPosition(startFen);
    maxDepth = 32, clockCentis = 30000, movesPerControl = 0, incrementSeconds = 0;
    fixedMoveSeconds = 0, postOutput = 0, pendingLine[0] = 0;
    // The engine (White) has played e2e4 and ponders on the expected e7e5.
    char e4[] = "e2e4", e5[] = "e7e5";
    playGameMove(static_cast<Move>(readMoveText(e4, White, 0)));
    Move expected = static_cast<Move>(readMoveText(e5, Black, 0));
    ponderEnabled = 1;
    ponderActive = 1;
    playGameMove(expected);
    ponderMove = expected;
    engineSide = White;

    const std::string lines = "time 123\notim 456\ne7e5\n";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);

    // The first node of this search is a poll.
    stopFlag = 0;
    searchThread.nodeCount = pollInterval - 1;
    searchStartTime = currentMillis();
    softTimeLimit = hardTimeLimit = 1000000;
    pvSearch(0, White, 1, 0, -mateBound, mateBound, 1, 0);

    close(fds[1]);
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);

    EXPECT_EQ(clockCentis, 123);
    EXPECT_EQ(ponderMove, 0u) << "the expected move is still waiting";
    EXPECT_EQ(ponderActive, 0);
    EXPECT_EQ(stopFlag, 0);
    EXPECT_STREQ(pendingLine, "");

    ponderEnabled = 0, ponderActive = 0, ponderMove = 0, engineSide = noSide, clockCentis = 30000;
    pendingLine[0] = 0;
    setupPosition(startFen);
}

// A draw by insufficient material is claimed only when neither side can mate
// at all. King and minor piece against king and minor piece is not such a
// draw: a GUI that checks claims (xboard does) forfeits the engine's game for
// claiming it. Each capture on d2 below leaves the material named.
TEST(HardeningClaims, InsufficientMaterialOnlyWhenNoMateIsPossible) {
    struct Case {
        const char* material;
        const char* fen;
        const char* capture;
        bool claimed;
    } cases[] = {
        {"king and bishop against king", "4k3/8/8/8/8/8/3r4/2B1K3 w - - 0 1", "Bxd2", true},
        {"king and knight against king", "4k3/8/8/8/8/8/3r4/1N2K3 w - - 0 1", "Nxd2", true},
        {"bishop against knight", "n3k3/8/8/8/8/8/3r4/2B1K3 w - - 0 1", "Bxd2", false},
        {"knight against knight", "n3k3/8/8/8/8/8/3r4/1N2K3 w - - 0 1", "Nxd2", false},
        {"bishops on squares of both colours", "b3k3/8/8/8/8/8/3r4/2B1K3 w - - 0 1", "Bxd2", false},
        {"two knights against king", "4k3/8/8/8/8/8/3r4/1N2K1N1 w - - 0 1", "Nbxd2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        auto r = run(std::string("force\nsetboard ") + c.fen + "\n" + c.capture + "\nquit\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("1/2-1/2 {Insufficient material}") != std::string::npos, c.claimed)
            << r.out;
    }
}

// A book or table file that is no regular file is refused without being
// opened: opening a FIFO waits for a writer, and the engine answered nothing
// more. A FIFO gets the message that a folder gets; a folder of tables with a
// FIFO among them is left out, as the prober would open it.
TEST(HardeningFiles, OnlyRegularFilesAreOpened) {
    const std::string dir = emptyWorkDir();
    ASSERT_FALSE(dir.empty());
    const std::string tables = enginetest::tablesBesideTheCheckout();
    std::vector<std::string> made; // removed at the end, the last first
    auto make = [&](const std::string& path, bool fifo) {
        ASSERT_EQ(fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0) << path;
        made.push_back(path);
    };
    for (const bool fifo : {true, false}) {
        const std::string kind = fifo ? "fifo" : "folder";
        const std::string book = dir + "/book-" + kind, alone = dir + "/tables-" + kind,
                          mixed = dir + "/mixed-" + kind;
        make(book, fifo);
        make(alone, false);
        make(alone + "/KQvK.rtbw", fifo);
        const std::string refused = "book " + book + " not used: not a file";
        struct Case {
            std::vector<std::string> args;
            std::string input;
            std::vector<std::string> said; // in this order, among the output
        };
        std::vector<Case> cases = {
            {{},
             "uci\nsetoption name BookFile value " + book + "\nisready\n",
             {"info string " + refused, "readyok"}},
            {{}, "book " + book + "\nsd 1\ngo\n", {"telluser " + refused, "move "}},
            {{"--book", book}, "uci\nisready\n", {"telluser " + refused, "readyok"}},
        };
#if defined(MARBEVAL_FATHOM)
        cases.push_back(
            {{},
             "uci\nsetoption name SyzygyPath value " + alone + "\nisready\n",
             {"info string found 0 tablebases; not used: KQvK.rtbw incomplete", "readyok"}});
        if (!tables.empty()) {
            // Two tables that the prober reads, and the file beside them.
            make(mixed, false);
            for (const char* table : {"KQvK.rtbw", "KQvK.rtbz"}) {
                const std::string link = mixed + "/" + table;
                ASSERT_EQ(symlink((tables + "/" + table).c_str(), link.c_str()), 0);
                made.push_back(link);
            }
            make(mixed + "/KRvK.rtbw", fifo);
            cases.push_back(
                {{},
                 "uci\nsetoption name SyzygyPath value " + mixed + "\nisready\n",
                 {fifo ? "info string found 0 tablebases; not used: KRvK.rtbw incomplete, the "
                         "prober fails on the tables in " +
                             mixed
                       : "info string found 2 tablebases; not used: KRvK.rtbw incomplete",
                  "readyok"}});
        }
#endif
        for (const Case& c : cases) {
            SCOPED_TRACE(kind + ": " + c.input);
            const auto r = enginetest::runEngine(c.input, c.args, dir, 20000);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.status, 0);
            size_t at = 0;
            for (const std::string& s : c.said) {
                at = r.out.find(s, at);
                ASSERT_NE(at, std::string::npos) << s << "\n" << r.out;
            }
        }
        // The game book read at start-up from the working folder is left
        // unread, as when there is none.
        const std::string start = dir + "/start-" + kind;
        make(start, false);
        make(start + "/marbevalbook.pgn", fifo);
        const auto r = enginetest::runEngine("xboard\nnew\nsd 1\ngo\n", {}, start, 20000);
        EXPECT_FALSE(r.timedOut) << kind;
        EXPECT_NE(r.out.find("move "), std::string::npos) << kind << "\n" << r.out;
    }
    for (auto path = made.rbegin(); path != made.rend(); ++path) remove(path->c_str());
    rmdir(dir.c_str());
}
