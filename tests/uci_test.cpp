// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "notation/notation.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

using enginetest::splitLines;
using enginetest::WorkDir;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isProgressLine(const std::string& line) {
    return startsWith(line, "info currmove ") ||
           (startsWith(line, "info depth ") && line.find(" pv") == std::string::npos &&
            !startsWith(line, "info depth 0 "));
}

// Everything after "uciok", without the info lines of iterations and progress.
std::vector<std::string> answers(const std::string& out) {
    std::vector<std::string> lines = splitLines(out), kept;
    bool after = false;
    for (const std::string& line : lines) {
        if (after && !isProgressLine(line) &&
            (!startsWith(line, "info depth ") || startsWith(line, "info depth 0 ")))
            kept.push_back(line);
        if (line == "uciok") after = true;
    }
    return kept;
}

// One "info depth ..." line, read field by field in the order printed.
struct Info {
    int depth = 0, seldepth = 0, multipv = 0, mate = 0, score = 0, hashfull = -1, time = -1;
    bool isMate = false;
    unsigned long long nodes = 0, nps = 0;
    std::vector<std::string> pv;
};

bool parseInfo(const std::string& line, Info& info) {
    std::istringstream in(line);
    std::string w[9], kind;
    in >> w[0] >> w[1] >> info.depth >> w[2] >> info.seldepth >> w[3] >> info.multipv >> w[4] >>
        kind;
    if (!in || w[0] != "info" || w[1] != "depth" || w[2] != "seldepth" || w[3] != "multipv" ||
        w[4] != "score")
        return false;
    if (kind == "mate") {
        info.isMate = true;
        in >> info.mate;
    } else if (kind == "cp") {
        in >> info.score;
    } else {
        return false;
    }
    in >> w[5] >> info.nodes >> w[6] >> info.nps >> w[7] >> info.hashfull >> w[8] >> info.time;
    std::string pv;
    in >> pv;
    if (!in || w[5] != "nodes" || w[6] != "nps" || w[7] != "hashfull" || w[8] != "time" ||
        pv != "pv")
        return false;
    std::string move;
    while (in >> move) info.pv.push_back(move);
    return !info.pv.empty();
}

std::vector<Info> infos(const std::string& out) {
    std::vector<Info> result;
    for (const std::string& line : splitLines(out)) {
        if (!startsWith(line, "info depth ") || startsWith(line, "info depth 0 ") ||
            isProgressLine(line))
            continue;
        Info info;
        EXPECT_TRUE(parseInfo(line, info)) << line;
        result.push_back(info);
    }
    return result;
}

std::string lastLine(const std::string& out, const std::string& prefix) {
    std::string found;
    for (const std::string& line : splitLines(out))
        if (startsWith(line, prefix)) found = line;
    return found;
}

int countLines(const std::string& out, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : splitLines(out))
        if (startsWith(line, prefix)) ++n;
    return n;
}

// A UCI session on a whole script. The end of input ends every search, so it
// comes once each "go" (that is not "go infinite" or "go ponder") has had its
// answer, or at once when wait is false.
enginetest::EngineRun runUci(const std::string& input, const WorkDir& dir, bool wait = true) {
    enginetest::EngineProcess engine({}, dir.path());
    engine.send("uci\n" + input);
    int searches = 0;
    for (const std::string& line : splitLines(input))
        if (startsWith(line, "go") && line.find("infinite") == std::string::npos &&
            line.find("ponder") == std::string::npos)
            ++searches;
    for (size_t from = 0; wait && searches > 0; --searches) {
        if (!engine.waitFor("bestmove", 60000, from)) break;
        from = engine.out().find("bestmove", from) + 1;
    }
    return engine.finish(60000);
}

// The position key of fen as "d" prints it.
std::string keyText(const char* fen) {
    buildTables();
    setupPosition(fen);
    char text[32];
    snprintf(text, sizeof text, "%016llX",
             static_cast<unsigned long long>(positionKey(board.sideToMove)));
    return text;
}

const char* const middlegame =
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4";
const char* const mateInOne = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
const char* const mateInTwo = "3r2k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1";
const char* const stalemated = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";

} // namespace

// The answer to "uci": identification, every option, then "uciok"; nothing
// before it, not even for "uci" written with blanks around it.
TEST(UciSession, IdentifiesWithItsOptions) {
    WorkDir dir;
    const std::vector<std::string> expected = {
        "id name Marbeval 5.3.2 QV",
        "id author the Marbeval developers",
        "option name Hash type spin default 48 min 1 max 65536",
        "option name Clear Hash type button",
        "option name Ponder type check default false",
        "option name OwnBook type check default true",
        "option name MultiPV type spin default 1 min 1 max 64",
        "option name Move Overhead type spin default 10 min 0 max 5000",
        "option name Threads type spin default 1 min 1 max 64",
#if defined(MARBEVAL_FATHOM)
        "option name SyzygyPath type string default <empty>",
        "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
        "option name Syzygy50MoveRule type check default true",
        "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
#endif
        "option name BookFile type string default <empty>",
        "option name UCI_Chess960 type check default false",
        "option name UCI_LimitStrength type check default false",
        "option name UCI_Elo type spin default 1500 min 1350 max 2300",
        "option name Use NNUE type check default false",
        "option name EvalFile type string default <internal>",
        "option name Strong Search type check default false",
        "uciok",
    };
    for (const char* input : {"uci\n", " uci \t\n"}) {
        enginetest::EngineRun run = enginetest::runEngine(input, {}, dir.path());
        EXPECT_EQ(splitLines(run.out), expected) << input;
        EXPECT_EQ(run.status, 0);
    }
    // A second "uci" answers again; xboard commands are unknown words now.
    enginetest::EngineRun run = runUci("xboard\nnew\ne2e4\nuci\n", dir);
    std::vector<std::string> twice = expected;
    for (const char* word : {"xboard", "new", "e2e4"})
        twice.push_back(std::string("info string Unknown command: ") + word);
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(splitLines(run.out), twice);
}

// Exchanges whose answers the protocol fixes, apart from the search's info
// lines: readiness, unknown words, positions that cannot be searched, bad
// input, and no xboard result line even when the moves end the game.
TEST(UciSession, ExchangesWithFixedAnswers) {
    struct Case {
        std::string input;
        std::vector<std::string> expected;
    } cases[] = {
        {"isready\n", {"readyok"}},
        {"joho isready\n", {"readyok"}},
        {"hello there\ndebug on\nregister later\nstop\nponderhit\n\nisready\n",
         {"info string Unknown command: hello", "readyok"}},
        // Unknown words before a command are skipped; blank lines say nothing.
        {"  \t \nfoo bar\nisready\n", {"info string Unknown command: foo", "readyok"}},
        // A line of unknown words during a search is answered after it.
        {"position startpos moves f2f3 e7e5 g2g4 d8h4\ngo infinite\nfoo\nstop\n",
         {"info depth 0 score mate 0", "bestmove 0000", "info string Unknown command: foo"}},
        {"setoption name Nonsense value 3\nsetoption name Hash value x\nsetoption\nisready\n",
         {"info string No such option: Nonsense", "info string Invalid value for Hash: x",
          "info string setoption needs a name", "readyok"}},
        {"setoption name MultiPV value 100\nsetoption name ponder value maybe\n"
         "setoption name Threads value -3\nisready\n",
         {"info string MultiPV 100 is out of range 1 to 64, 64 used",
          "info string Invalid value for Ponder: maybe (true or false)",
          "info string Threads -3 is out of range 1 to 64, 1 used", "readyok"}},
        {"position fen " + std::string(stalemated) + "\ngo depth 3\n",
         {"info depth 0 score cp 0", "bestmove 0000"}},
        {"position startpos moves f2f3 e7e5 g2g4 d8h4\ngo depth 3\n",
         {"info depth 0 score mate 0", "bestmove 0000"}},
        {"position startpos moves f2f3 e7e5 g2g4 d8h4\ngo infinite\nstop\n",
         {"info depth 0 score mate 0", "bestmove 0000"}},
        {"position fen 8/8/8/8/8/8/8/8 w - - 0 1\ngo depth 1\n",
         {"info string invalid position 8/8/8/8/8/8/8/8 w - - 0 1",
          "info string no position to search", "bestmove 0000"}},
        {"position fen 4k2R/8/8/8/8/8/8/4K3 w - - 0 1\ngo depth 1\n",
         {"info string invalid position 4k2R/8/8/8/8/8/8/4K3 w - - 0 1",
          "info string no position to search", "bestmove 0000"}},
        {"position\nposition sideways\n",
         {"info string position needs startpos or fen",
          "info string position needs startpos or fen"}},
        {"position startpos moves e2e4 e2e4 e7e5\nisready\n",
         {"info string illegal move e2e4, the moves after it are not played", "readyok"}},
        {"position startpos moves e2e4 0000 e7e5\nisready\n",
         {"info string illegal move 0000, the moves after it are not played", "readyok"}},
        // searchmoves that name no legal move: nothing to search, at once.
        {"position startpos\ngo depth 2 searchmoves e7e5 zz\n",
         {"info string searchmoves names no legal move", "bestmove 0000"}},
        {"position startpos\ngo infinite searchmoves e1e2\nisready\n",
         {"info string searchmoves names no legal move", "bestmove 0000", "readyok"}},
        {std::string(300000, 'x') + "\nisready\n",
         {"info string Unknown command: " + std::string(64, 'x') + "...", "readyok"}},
        // The board of the position set up, as "d" shows it.
        {"position startpos moves e2e4 e7e5 g1f3\nd\n",
         {"8  r n b q k b n r", "7  p p p p . p p p", "6  . . . . . . . .", "5  . . . . p . . .",
          "4  . . . . P . . .", "3  . . . . . N . .", "2  P P P P . P P P", "1  R N B Q K B . R",
          "   a b c d e f g h", "",
          "Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2",
          "Side to move: black",
          "Key: " + keyText("rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2")}},
        // A castling right without its rook is dropped: the rook that comes
        // to h1 later gives no castling.
        {"position fen 4k3/8/8/8/8/8/7R/4K3 w K - 0 1 moves h2h1 e8d8 e1g1\nisready\n",
         {"info string illegal move e1g1, the moves after it are not played", "readyok"}},
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8\nisready\n",
         {"readyok"}},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        enginetest::EngineRun run = runUci(c.input, dir);
        EXPECT_EQ(answers(run.out), c.expected) << c.input.substr(0, 80);
        EXPECT_EQ(run.status, 0) << c.input.substr(0, 80);
        EXPECT_EQ(run.out.find("1/2-1/2"), std::string::npos);
        EXPECT_EQ(run.out.find("0-1"), std::string::npos);
    }
}

// A search to a fixed depth: one info line per iteration with every field,
// then bestmove and ponder taken from the last line.
TEST(UciSearch, DepthInfoLinesAndBestMove) {
    WorkDir dir;
    enginetest::EngineRun run =
        runUci("position fen " + std::string(middlegame) + " moves a2a3\ngo depth 5\n", dir);
    std::vector<Info> lines = infos(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    for (int d = 1; d <= 5; ++d) {
        const Info& info = lines[d - 1];
        EXPECT_EQ(info.depth, d);
        EXPECT_GE(info.seldepth, d);
        EXPECT_EQ(info.multipv, 1);
        EXPECT_FALSE(info.isMate);
        EXPECT_GE(info.hashfull, 0);
        EXPECT_LE(info.hashfull, 1000);
        if (d > 1) {
            EXPECT_GT(info.nodes, lines[d - 2].nodes);
        }
    }
    const Info& last = lines.back();
    ASSERT_GE(last.pv.size(), 2u);
    EXPECT_EQ(lastLine(run.out, "bestmove"), "bestmove " + last.pv[0] + " ponder " + last.pv[1]);
    EXPECT_EQ(countLines(run.out, "bestmove"), 1);
}

// Each limit of "go" ends the search with one bestmove: nodes, mate, move
// time, the clock (with and without moves to go), and searchmoves.
TEST(UciSearch, GoLimits) {
    WorkDir dir;
    struct Case {
        std::string position, go;
        std::set<std::string> allowed; // bestmove among these, when given
        bool noTimeLeft = false;       // one iteration only: no time on the own clock
    } cases[] = {
        {"startpos", "nodes 20000", {}},
        {std::string("fen ") + mateInTwo, "mate 2", {"e2e8"}},
        {std::string("fen ") + mateInOne, "depth 9", {"a1a8"}},
        {"startpos", "movetime 100", {}},
        {"startpos moves e2e4", "wtime 2000 btime 1500 winc 10 binc 10", {}},
        {"startpos moves e2e4", "wtime 1 btime 1", {}},
        {"startpos", "wtime 4000 btime 4000 movestogo 1", {}},
        {"startpos", "depth 4 searchmoves a2a3 h2h4", {"a2a3", "h2h4"}},
        {"startpos", "searchmoves zz a2a3 e7e5 h2h4 depth 3", {"a2a3", "h2h4"}},
        {"startpos", "movetime 60000 searchmoves g1f3", {"g1f3"}},
        {std::string("fen ") + mateInOne, "movetime 60000", {"a1a8"}},
        {"startpos", "nodes depth 3", {}}, // a number missing: the next word still counts
        {"startpos", "wtime -1 btime 1000", {}, true},
        {"startpos moves e2e4", "wtime 1000 btime -20 binc 100", {}, true},
        {"startpos", "btime 1000", {}, true},
        {"startpos moves e2e4", "wtime 100000 winc 100 binc 100", {}, true},
        {"startpos", "wtime x btime 1000 depth 9", {}, true},
        {"startpos", "movetime -5", {}, true},
        {"startpos", "movetime -5 wtime 5000 btime 5000 depth 9", {}, true},
        {std::string("fen ") + mateInOne, "btime 1000", {"a1a8"}, true},
    };
    for (const Case& c : cases) {
        enginetest::EngineRun run = runUci("position " + c.position + "\ngo " + c.go + "\n", dir);
        EXPECT_EQ(countLines(run.out, "bestmove"), 1) << c.go << "\n" << run.out;
        std::string best = lastLine(run.out, "bestmove");
        std::vector<Info> lines = infos(run.out);
        ASSERT_FALSE(lines.empty()) << c.go;
        if (!c.allowed.empty()) {
            EXPECT_TRUE(c.allowed.count(best.substr(9, 4))) << c.go << ": " << best;
            if (c.go.find("searchmoves") != std::string::npos) {
                for (const Info& info : lines) EXPECT_TRUE(c.allowed.count(info.pv[0]));
            }
        }
        if (c.noTimeLeft) {
            for (const Info& info : lines) EXPECT_EQ(info.depth, 1) << c.go;
        }
        if (c.go == "nodes 20000") {
            // Stopped within a poll of the limit, long before depth 63, and the
            // last line has the final count.
            EXPECT_GE(lines.back().nodes, 20000u);
            EXPECT_LT(lines.back().nodes, 20000u + 20000u);
            EXPECT_LT(lines.back().depth, 20);
        }
        if (c.go == "movetime 60000 searchmoves g1f3" || c.go == "movetime 60000") {
            // A single move to search, or a mate found, ends a fixed time at once.
            EXPECT_EQ(lines.size(), 1u);
        }
        if (c.go == "nodes depth 3") {
            EXPECT_EQ(lines.size(), 3u);
        }
        if (c.go == "mate 2") {
            EXPECT_TRUE(lines.back().isMate);
            EXPECT_EQ(lines.back().mate, 2);
            EXPECT_LT(lines.back().depth, 6);
        }
        if (c.position.find(mateInOne) != std::string::npos) {
            EXPECT_TRUE(lines.back().isMate);
            EXPECT_EQ(lines.back().mate, 1);
        }
    }
}

// MultiPV K: K lines per iteration, numbered 1..K, with distinct first moves
// never more lines than legal moves.
TEST(UciSearch, MultiPVLines) {
    WorkDir dir;
    struct Case {
        std::string position;
        int multiPV, lines, depth = 4;
    } cases[] = {
        {"startpos", 3, 3},
        {std::string("fen ") + middlegame, 5, 5},
        {"fen 7k/8/5Q2/8/8/8/8/K7 b - - 0 1", 10, 2}, // two legal moves
        // A later line scores above an earlier one at depth 7 as searched.
        {"startpos moves e2e4 d7d5 e4d5 d8d5 b1c3 d5a5 g1f3", 4, 4, 9},
        {"fen " + std::string(mateInTwo), 3, 3},
    };
    // A score as one number, mates beyond every other score.
    const auto rank = [](const Info& info) {
        if (!info.isMate) return info.score;
        return info.mate > 0 ? 100000 - info.mate : -100000 - info.mate;
    };
    for (const Case& c : cases) {
        enginetest::EngineRun run =
            runUci("setoption name MultiPV value " + std::to_string(c.multiPV) + "\nposition " +
                       c.position + "\ngo depth " + std::to_string(c.depth) + "\n",
                   dir);
        std::vector<Info> lines = infos(run.out);
        const int depths = static_cast<int>(lines.size()) / c.lines;
        ASSERT_EQ(lines.size(), static_cast<size_t>(depths * c.lines)) << run.out;
        // A mate found ends the iterations before the depth.
        EXPECT_TRUE(depths == c.depth || (depths > 0 && lines[0].isMate)) << run.out;
        for (int d = 1; d <= depths; ++d) {
            std::set<std::string> first;
            for (int k = 1; k <= c.lines; ++k) {
                const Info& info = lines[(d - 1) * c.lines + k - 1];
                EXPECT_EQ(info.depth, d);
                EXPECT_EQ(info.multipv, k);
                first.insert(info.pv[0]);
                // Best first: line 1 is the best move of its depth.
                if (k > 1) {
                    EXPECT_LE(rank(info), rank(lines[(d - 1) * c.lines + k - 2])) << run.out;
                }
            }
            EXPECT_EQ(first.size(), static_cast<size_t>(c.lines));
        }
        // The move played is the first line's.
        EXPECT_EQ(lastLine(run.out, "bestmove").substr(0, 13),
                  "bestmove " + lines[(depths - 1) * c.lines].pv[0]);
    }
}

// The same engine: with MultiPV 1 and the default hash, a UCI position and
// "go depth N" search the same tree as the xboard side for the same position,
// history and depth: the same nodes, score and line at every depth. The
// history cases include a repetition; one UCI case reaches its position by
// taking moves back from a longer game.
TEST(UciSearch, SameTreeAsTheXboardSide) {
    struct Case {
        std::string xboard; // lines after "force"
        std::string uci;    // position lines
        int depth;
    } cases[] = {
        {"e2e4\ne7e5\ng1f3\nb8c6\n", "position startpos moves e2e4 e7e5 g1f3 b8c6\n", 7},
        {"g1f3\ng8f6\nf3g1\nf6g8\ng1f3\ng8f6\nf3g1\n",
         "position startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1\n", 7},
        {std::string("setboard ") + middlegame + "\nf3e5\nc6e5\n",
         std::string("position fen ") + middlegame + " moves f3e5 c6e5\n", 6},
        {"d2d4\nd7d5\n",
         "position startpos moves e2e4 d7d5 e4d5\nposition startpos moves d2d4 d7d5\n", 7},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        const std::string depth = std::to_string(c.depth);
        // Waiting input would stop the xboard search: "quit" follows the move.
        enginetest::EngineProcess xboard({"-sd", depth}, dir.path());
        xboard.send("force\n" + c.xboard + "go\n");
        ASSERT_TRUE(xboard.waitFor("move ", 60000));
        xboard.send("quit\n");
        enginetest::EngineRun x = xboard.finish();
        std::vector<std::string> expected;
        for (const std::string& line : splitLines(x.out)) {
            int d, score, centis;
            unsigned long nodes;
            int used = 0;
            if (sscanf(line.c_str(), "%d %d %d %lu %n", &d, &score, &centis, &nodes, &used) < 4)
                continue;
            std::string pv = line.substr(used);
            while (!pv.empty() && pv.back() == ' ') pv.pop_back();
            expected.push_back(std::to_string(d) + " " + std::to_string(score) + " " +
                               std::to_string(nodes) + " " + pv);
        }
        ASSERT_EQ(expected.size(), static_cast<size_t>(c.depth)) << x.out;

        enginetest::EngineRun u = runUci(c.uci + "go depth " + depth + "\n", dir);
        std::vector<std::string> seen;
        for (const Info& info : infos(u.out)) {
            std::string pv;
            for (const std::string& m : info.pv) pv += (pv.empty() ? "" : " ") + m;
            seen.push_back(std::to_string(info.depth) + " " + std::to_string(info.score) + " " +
                           std::to_string(info.nodes) + " " + pv);
        }
        EXPECT_EQ(seen, expected) << c.uci;
        const std::string move = lastLine(x.out, "move ").substr(5);
        EXPECT_TRUE(startsWith(lastLine(u.out, "bestmove"), "bestmove " + move + " ")) << c.uci;
    }
}

// OwnBook: with a book file the engine answers from it at once and names the
// book move, without a ponder move; switched off it searches.
TEST(UciSearch, OwnBookMoves) {
    WorkDir dir("[White \"Marbeval 5.3.2 QV\"]\n1.e4 e5 2.Nf3 Nc6 *\n");
    struct Case {
        std::string input;
        std::vector<std::string> expected;
    } cases[] = {
        {"position startpos\ngo depth 5\n", {"info string book move e2e4", "bestmove e2e4"}},
        {"position startpos moves e2e4 e7e5\ngo wtime 1000 btime 1000\n",
         {"info string book move g1f3", "bestmove g1f3"}},
        {"position startpos moves e2e4\nposition startpos moves e2e4 e7e5\ngo depth 3\n",
         {"info string book move g1f3", "bestmove g1f3"}},
    };
    for (const Case& c : cases) {
        enginetest::EngineRun run = runUci(c.input, dir);
        EXPECT_EQ(answers(run.out), c.expected) << c.input;
        EXPECT_TRUE(infos(run.out).empty());
    }
    enginetest::EngineRun run =
        runUci("setoption name OwnBook value false\nposition startpos\ngo depth 3\n", dir);
    EXPECT_EQ(infos(run.out).size(), 3u);
    EXPECT_EQ(run.out.find("book move"), std::string::npos);

    // A book text that is no move is reported in the protocol's own form.
    WorkDir broken("[White \"Marbeval 5.3.2 QV\"]\n1.e4 e5 2.Zz9 Nc6 *\n");
    run = runUci("position startpos\ngo depth 3\n", broken);
    const std::vector<std::string> expected = {"info string book text is no move: Zz9",
                                               "info string book move e2e4", "bestmove e2e4"};
    EXPECT_EQ(answers(run.out), expected);
}

// Options that change no search result here: a small or oversized hash, a
// cleared one, pondering allowed, a move overhead; searches go on working, and
// only the values out of range are reported.
TEST(UciSearch, OptionsKeepSearchesWorking) {
    WorkDir dir;
    enginetest::EngineRun run =
        runUci("setoption name hash value 1\nposition startpos\ngo depth 5\n"
               "setoption name Clear Hash\nsetoption name Hash value 0\n"
               "setoption name Ponder value true\nsetoption name Move Overhead value 100000\n"
               "setoption name Hash value 100\nposition startpos moves e2e4\ngo movetime 50\n",
               dir);
    EXPECT_EQ(countLines(run.out, "bestmove"), 2) << run.out;
    EXPECT_EQ(countLines(run.out, "info string"), 2) << run.out;
    EXPECT_NE(run.out.find("info string Hash 0 is out of range 1 to 65536, 1 used"),
              std::string::npos);
}

// "go infinite" and "go ponder" never answer before "stop" or "ponderhit",
// even when the search has ended by itself; "isready" is answered during
// the search and does not stop it.
TEST(UciInteractive, InfiniteAndPonderWaitForTheirEnd) {
    struct Case {
        std::string position, go, release;
    } cases[] = {
        {"startpos", "infinite", "stop"},
        {std::string("fen ") + mateInOne, "infinite", "stop"},
        {"startpos", "ponder depth 2", "ponderhit"},
        {"startpos", "ponder wtime -1 btime 1000", "ponderhit"},
        {"startpos moves e2e4", "ponder wtime 100000 btime 100000", "stop"},
        {"startpos", "ponder searchmoves a2a3 depth 3", "stop"},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        enginetest::EngineProcess engine({}, dir.path());
        engine.send("uci\nposition " + c.position + "\ngo " + c.go + "\n");
        ASSERT_TRUE(engine.waitFor("info depth 1 ")) << c.go;
        EXPECT_FALSE(engine.waitFor("bestmove", 300)) << c.go;
        engine.send("isready\n");
        EXPECT_TRUE(engine.waitFor("readyok")) << c.go;
        EXPECT_FALSE(engine.waitFor("bestmove", 100)) << c.go;
        engine.send(c.release + "\n");
        EXPECT_TRUE(engine.waitFor("bestmove")) << c.go;
        enginetest::EngineRun run = engine.finish();
        EXPECT_EQ(countLines(run.out, "bestmove"), 1) << c.go;
        EXPECT_EQ(run.status, 0);
        if (c.go.find("searchmoves") != std::string::npos) {
            EXPECT_TRUE(startsWith(lastLine(run.out, "bestmove"), "bestmove a2a3"));
        }
    }
}

// After "ponderhit" a pondering search goes on under the clock from "go" and
// answers by itself; "quit" during a search ends the process; the end of
// input ends every search, whatever its limits, and then the process, after
// the lines that came before it have run. A "go perft" under way is counted to
// its end and printed first.
TEST(UciInteractive, PonderhitQuitAndEndOfInput) {
    WorkDir dir;
    {
        enginetest::EngineProcess engine({}, dir.path());
        engine.send("uci\nposition startpos moves e2e4\ngo ponder wtime 3000 btime 3000\n");
        ASSERT_TRUE(engine.waitFor("info depth 3 "));
        engine.send("ponderhit\n");
        EXPECT_TRUE(engine.waitFor("bestmove", 20000));
        engine.send("quit\n");
        EXPECT_EQ(engine.finish().status, 0);
    }
    {
        enginetest::EngineProcess engine({}, dir.path());
        engine.send("uci\nposition startpos\ngo infinite\n");
        ASSERT_TRUE(engine.waitFor("info depth 3 "));
        engine.send("quit\n");
        enginetest::EngineRun run = engine.finish(20000, false);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0);
    }
    struct Case {
        std::string go, after; // after: lines sent with the end of input
        int answers;
        std::string shown = "info depth 3 "; // waited for before them; "": sent at once
    } cases[] = {
        {"depth 40", "", 1},
        {"", "", 1},
        {"depth -4", "", 1},
        {"nodes -1 mate -2", "", 1},
        {"infinite", "", 1},
        {"ponder wtime 100000 btime 100000", "", 1},
        {"wtime 100000000 btime 100000000 movestogo 1", "", 1},
        {"depth 40", "position fen " + std::string(mateInOne) + "\ngo depth 30\n", 2},
        {"infinite", "isready\nposition startpos moves e2e4\ngo\n", 2},
        {"perft 6", "position fen " + std::string(mateInOne) + "\ngo depth 3\nisready\n", 1, ""},
        {"perft 6", "position fen " + std::string(mateInOne) + "\ngo depth 3\n", 1, "a2a3: "},
        {"perft 5", "", 0, ""},
    };
    for (const Case& c : cases) {
        enginetest::EngineProcess engine({}, dir.path());
        engine.send("uci\nposition startpos\ngo " + c.go + "\n");
        if (!c.shown.empty()) {
            ASSERT_TRUE(engine.waitFor(c.shown)) << c.go;
        }
        engine.send(c.after);
        enginetest::EngineRun run = engine.finish(20000);
        EXPECT_FALSE(run.timedOut) << c.go;
        EXPECT_EQ(run.status, 0) << c.go;
        EXPECT_EQ(countLines(run.out, "bestmove"), c.answers) << c.go << "\n" << run.out;
        EXPECT_EQ(countLines(run.out, "readyok"), countLines(c.after, "isready")) << run.out;
        if (startsWith(c.go, "perft")) {
            EXPECT_EQ(countLines(run.out, "Nodes searched: "), 1) << run.out;
            EXPECT_EQ(countLines(run.out, "h2h4: "), 1) << run.out;
            // The count's lines come before those of the lines kept during it.
            EXPECT_LT(run.out.find("Nodes searched: "), run.out.find("bestmove")) << run.out;
        }
        if (c.after.find(mateInOne) != std::string::npos) {
            EXPECT_EQ(lastLine(run.out, "bestmove"), "bestmove a1a8") << run.out;
        }
    }
}

// Lines that arrive during a search wait for its end, every one of them
// however many: a new position and "go" sent before "stop" are run after the
// first answer, in order, and "isready" is answered at once.
TEST(UciInteractive, LinesDuringASearchRunAfterIt) {
    std::string newGames;
    // Each clears the hash tables: 200 are enough to pass any count of lines.
    for (int i = 0; i < 200; ++i) newGames += "ucinewgame\n";
    std::string options;
    for (int i = 0; i < 300; ++i)
        options += "setoption name MultiPV value " + std::to_string(i % 3 + 1) + "\n";
    const std::string mate = "position fen " + std::string(mateInOne) + "\n";
    struct Case {
        std::string during;
        int readies;
    } cases[] = {
        {mate + "go depth 3\nstop\n", 0},
        {newGames + mate + "stop\ngo depth 3\n", 0},
        {newGames + "isready\n" + newGames + mate + "isready\nstop\ngo depth 3\n", 2},
        {"position startpos moves e2e4\n" + options + newGames + mate + "stop\ngo depth 3\n", 0},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        enginetest::EngineProcess engine({}, dir.path());
        engine.send("uci\nposition startpos moves e2e4\ngo infinite\n");
        ASSERT_TRUE(engine.waitFor("info depth 2 "));
        engine.send(c.during);
        ASSERT_TRUE(engine.waitFor("bestmove a1a8", 60000)) << engine.out();
        enginetest::EngineRun run = engine.finish();
        EXPECT_EQ(countLines(run.out, "bestmove"), 2);
        EXPECT_EQ(countLines(run.out, "readyok"), c.readies);
        EXPECT_EQ(run.out.find("dropped"), std::string::npos);
    }
}

// A line that arrives in two writes is taken only once it is whole: its first
// part neither holds a search past its limit nor ends one that waits for
// "stop", and nothing of it is lost.
TEST(UciInteractive, PartialLinesWaitForTheirEnd) {
    struct Case {
        std::string go, first, rest, answer;
        bool answeredBeforeTheRest;
    } cases[] = {
        {"movetime 200", "isre", "ady\n", "readyok", true},
        {"nodes 300000", "isre", "ady\n", "readyok", true},
        {"infinite", "sto", "p\n", "bestmove", false},
        {"infinite", "isready\nsto", "p\n", "bestmove", false},
        {"ponder movetime 100", "ponderh", "it\n", "bestmove", false},
        {"movetime 200", "position startpos moves e2e4 e7", "e5\ngo depth 2\n", "bestmove", true},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        enginetest::EngineProcess engine({}, dir.path());
        engine.send("uci\nposition fen " + std::string(middlegame) + "\ngo " + c.go + "\n");
        ASSERT_TRUE(engine.waitFor("info depth 1 ")) << c.go;
        engine.send(c.first);
        EXPECT_EQ(engine.waitFor("bestmove", c.answeredBeforeTheRest ? 10000 : 500),
                  c.answeredBeforeTheRest)
            << c.go << " " << c.first;
        const size_t at = engine.out().size();
        engine.send(c.rest);
        EXPECT_TRUE(engine.waitFor(c.answer, 10000, at)) << c.go << " " << c.first;
        enginetest::EngineRun run = engine.finish();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(countLines(run.out, "bestmove"), c.rest.find("go") != std::string::npos ? 2 : 1);
    }
}

// "ucinewgame" forgets what earlier searches learnt: the same search after it
// visits the same tree, while without it the hash tables shorten the search.
TEST(UciSearch, NewGameForgetsEarlierSearches) {
    WorkDir dir;
    const std::string search = "position fen " + std::string(middlegame) + "\ngo depth 6\n";
    auto nodesOf = [](const std::string& out) {
        std::vector<unsigned long long> nodes;
        for (const Info& info : infos(out)) nodes.push_back(info.nodes);
        return nodes;
    };
    const std::vector<unsigned long long> fresh = nodesOf(runUci(search, dir).out);
    ASSERT_EQ(fresh.size(), 6u);
    std::vector<unsigned long long> both =
        nodesOf(runUci(search + "ucinewgame\n" + search, dir).out);
    ASSERT_EQ(both.size(), 12u);
    EXPECT_EQ(std::vector<unsigned long long>(both.begin() + 6, both.end()), fresh);
    both = nodesOf(runUci(search + search, dir).out);
    ASSERT_EQ(both.size(), 12u);
    EXPECT_NE(std::vector<unsigned long long>(both.begin() + 6, both.end()), fresh);
}

// Progress and the end of a search that is stopped: currmove lines and lines
// with depth and nodes only after the first second; then every line of
// MultiPV 3 once more, numbered 1 to 3 with distinct first moves and the final
// node count, just before the bestmove of line 1. A fixed time per move is
// used to its end.
TEST(UciInteractive, ProgressAndFinalLines) {
    struct Case {
        std::string go;
        std::string stopAt; // stop once this is seen: a text, "progress", or none
    } cases[] = {
        {"infinite", "info depth 4 "},
        {"infinite", "info currmove "},
        {"infinite", "progress"},
        {"movetime 1500", ""},
    };
    WorkDir dir;
    for (const Case& c : cases) {
        enginetest::EngineProcess engine({}, dir.path());
        engine.send("uci\nsetoption name MultiPV value 3\nposition fen " + std::string(middlegame) +
                    "\ngo " + c.go + "\n");
        if (c.stopAt == "progress") {
            auto progressSeen = [&engine] {
                for (const std::string& line : splitLines(engine.out()))
                    if (isProgressLine(line) && startsWith(line, "info depth ")) return true;
                return false;
            };
            for (int i = 0; i < 120 && !progressSeen(); ++i) engine.waitFor("\x01", 500);
            ASSERT_TRUE(progressSeen()) << engine.out();
        } else if (!c.stopAt.empty()) {
            ASSERT_TRUE(engine.waitFor(c.stopAt, 60000)) << c.go;
        }
        if (!c.stopAt.empty()) engine.send("stop\n");
        ASSERT_TRUE(engine.waitFor("bestmove", 60000)) << c.go;
        engine.send("quit\n");
        const std::vector<std::string> lines = splitLines(engine.finish().out);

        unsigned long long mostNodes = 0;
        std::vector<size_t> searchLines; // indexes of the info lines with a pv
        size_t best = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (startsWith(line, "bestmove")) best = i;
            if (!startsWith(line, "info depth ")) continue;
            unsigned long long nodes = 0;
            long long time = 0;
            const size_t at = line.find(" nodes ");
            ASSERT_NE(at, std::string::npos) << line;
            sscanf(line.c_str() + at, " nodes %llu", &nodes);
            sscanf(line.c_str() + line.find(" time "), " time %lld", &time);
            if (nodes > mostNodes) mostNodes = nodes;
            if (isProgressLine(line))
                EXPECT_GE(time, 1000) << line;
            else
                searchLines.push_back(i);
        }
        ASSERT_LT(best, lines.size());
        ASSERT_GE(searchLines.size(), 3u);
        std::set<std::string> firstMoves;
        for (int k = 0; k < 3; ++k) {
            const size_t i = searchLines[searchLines.size() - 3 + k];
            EXPECT_EQ(i, best - 3 + k) << "the final lines come just before bestmove";
            Info info;
            ASSERT_TRUE(parseInfo(lines[i], info)) << lines[i];
            EXPECT_EQ(info.multipv, k + 1);
            EXPECT_EQ(info.nodes, mostNodes);
            firstMoves.insert(info.pv[0]);
            if (k == 0) {
                EXPECT_EQ(lines[best].substr(0, 13), "bestmove " + info.pv[0]);
            }
            if (c.go == "movetime 1500") {
                EXPECT_GE(info.time, 1490);
            }
        }
        EXPECT_EQ(firstMoves.size(), 3u) << c.go;
    }
}

// "bench" after "uci": the benchmark of the command line, node count and
// speed, with no info lines; the lines sent with it wait for its end, and the
// session goes on from the start position.
TEST(UciSession, BenchAfterUci) {
    WorkDir dir;
    enginetest::EngineRun run = runUci("bench\nisready\ngo depth 1\n", dir);
    std::vector<std::string> lines = answers(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], "Nodes searched: 10838211");
    EXPECT_TRUE(startsWith(lines[1], "Nodes/second: ")) << lines[1];
    EXPECT_EQ(lines[2], "readyok");
    EXPECT_TRUE(startsWith(lines[3], "bestmove ")) << lines[3];
    const std::string benchPart = run.out.substr(0, run.out.find("Nodes searched"));
    EXPECT_EQ(benchPart.find("info"), std::string::npos) << benchPart;
    // The move is one of the start position's.
    const std::vector<Info> depthOne = infos(run.out);
    ASSERT_EQ(depthOne.size(), 1u) << run.out;
    EXPECT_EQ(lastLine(run.out, "bestmove").substr(9, 4), depthOne[0].pv[0]);
}

// "help" lists the UCI commands and the engine's own.
TEST(UciSession, HelpListsTheCommands) {
    WorkDir dir;
    const std::string out = runUci("help\n", dir).out;
    for (const char* word : {"UCI commands:", "isready", "setoption name NAME", "position startpos",
                             "go [", "ponderhit", "go perft DEPTH", "d ", "bench", "help"})
        EXPECT_NE(out.find(word), std::string::npos) << word << "\n" << out;
    EXPECT_EQ(out.find("Unknown"), std::string::npos) << out;
}

// A network read says what it is, and that it waits for Use NNUE while that is
// off; the first search after the evaluation in use changes names it in one
// info string, and a session that keeps the designed evaluation says nothing.
TEST(UciSession, NetworkLoadAndEvaluationInUseAreSaid) {
    WorkDir dir;
    const std::string net = dir.path() + "/my.nnue";
    size_t size = 0;
    const unsigned char* bytes = builtInNetwork(size);
    FILE* file = fopen(net.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fwrite(bytes, 1, size, file), size);
    fclose(file);
    const std::string description = "width " + std::to_string(bytes[12] | bytes[13] << 8) + ", " +
                                    std::to_string(size) + " bytes";
    const std::string designed = "info string evaluation: the designed evaluation";
    const std::string mine =
        "info string evaluation: the network " + net + " (" + description + ")";
    const std::string builtIn =
        "info string evaluation: the network <internal> (" + description + ")";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> expected; // the info strings, in order
    } cases[] = {
        {{}, "position startpos\ngo depth 1\ngo depth 1\n", {}},
        {{},
         "setoption name EvalFile value " + net +
             "\nposition startpos\ngo depth 1\nsetoption name Use NNUE value true\n"
             "go depth 1\ngo depth 1\nsetoption name Use NNUE value false\ngo depth 1\n",
         {"info string EvalFile " + net + " loaded: " + description +
              "; it is used once Use NNUE is on",
          mine, designed}},
        {{"--nnue"},
         "position startpos\ngo depth 1\nsetoption name EvalFile value " + net +
             "\ngo depth 1\nsetoption name EvalFile value <internal>\ngo depth 1\n",
         {builtIn, "info string EvalFile " + net + " loaded: " + description, mine,
          "info string EvalFile <internal> loaded: " + description, builtIn}},
        // A file that cannot be read changes nothing, and is said as before.
        {{"--nnue"},
         "setoption name EvalFile value " + dir.path() +
             "/none.nnue\nposition startpos\n"
             "go depth 1\n",
         {"info string EvalFile " + dir.path() +
              "/none.nnue: cannot be opened (No such file or directory); the network in use "
              "is kept",
          builtIn}},
    };
    for (const Case& c : cases) {
        enginetest::EngineProcess engine(c.args, dir.path());
        engine.send("uci\n" + c.input);
        const enginetest::EngineRun run = engine.finish(60000);
        std::vector<std::string> said;
        for (const std::string& line : splitLines(run.out))
            if (startsWith(line, "info string ")) said.push_back(line);
        EXPECT_EQ(said, c.expected) << c.input;
        EXPECT_EQ(run.status, 0);
    }
}
