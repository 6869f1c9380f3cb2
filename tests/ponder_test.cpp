// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "notation/notation.h"
#include "protocol/protocol.h"
#include "tests/engine_process.h"

namespace {

// Sets up fen and plays coordinate moves in this process, as a referee for
// the moves the engine prints. False when one is not legal.
bool replay(const std::string& fen, const std::vector<std::string>& moves) {
    setupPosition(fen.c_str());
    for (const std::string& text : moves) {
        char buffer[16];
        snprintf(buffer, sizeof buffer, "%s", text.c_str());
        int m = readMoveText(buffer, board.sideToMove, 0);
        if (m <= 0) return false;
        playGameMove(static_cast<Move>(m));
    }
    return true;
}

bool isLegalAfter(const std::string& fen, std::vector<std::string> moves, const std::string& move) {
    moves.push_back(move);
    return replay(fen, moves);
}

// The algebraic form of a legal coordinate move after moves, for example Nf3,
// exd5 or O-O.
std::string algebraic(const std::string& fen, const std::vector<std::string>& moves,
                      const std::string& coordinate) {
    if (!replay(fen, moves)) return "";
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%s", coordinate.c_str());
    int m = readMoveText(buffer, board.sideToMove, 0);
    if (m <= 0) return "";
    Move move = static_cast<Move>(m);
    std::string to = coordinate.substr(2, 2);
    int fileStep = moveTo(move) % 8 - moveFrom(move) % 8;
    if (movePiece(move) == pawn) return fileStep != 0 ? coordinate.substr(0, 1) + "x" + to : to;
    if (movePiece(move) == king && fileStep == 2) return "O-O";
    if (movePiece(move) == king && fileStep == -2) return "O-O-O";
    std::string capture = moveCaptured(move) != 0 && moveCaptured(move) != enPassantPawn ? "x" : "";
    return std::string(1, pieceLetters[movePiece(move)]) + capture + to;
}

struct Line {
    int depth;
    bool pondering; // shows the expected reply in parentheses
};

// The thinking lines in text, in order.
std::vector<Line> thinkingLines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        int depth, score, centis;
        unsigned long nodes;
        if (line.size() < 27 ||
            sscanf(line.c_str(), "%d %d %d %lu", &depth, &score, &centis, &nodes) != 4)
            continue;
        lines.push_back({depth, line.compare(27, 1, "(") == 0});
    }
    return lines;
}

} // namespace

// The engine plays Black with pondering on, in a working directory without a
// book, and has answered 1. e4 and started pondering on its expected reply.
class Pondering : public ::testing::Test {
  public:
    static void SetUpTestSuite() { initializeEngine(); }

    void SetUp() override {
        char pattern[] = "/tmp/marbeval-ponder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        engine = new enginetest::EngineProcess({}, dir);
        engine->send("hard\nst 1\n" + opening);
        game = openingMoves;
        std::string own = waitMove();
        ASSERT_FALSE(own.empty()) << engine->out();
        game.push_back(own);
        ponderStart = mark;
        reply = waitPonder();
        ASSERT_FALSE(reply.empty()) << engine->out();
        ASSERT_TRUE(isLegalAfter(fen, game, reply)) << reply;
        mark = engine->out().size();
    }
    void TearDown() override {
        delete engine;
        rmdir(dir.c_str());
    }

    // The next move line after mark; mark then stands after its summary line.
    std::string waitMove() {
        if (!engine->waitFor("move ", waitMillis, mark)) return "";
        size_t at = engine->out().find("move ", mark);
        if (at != 0 && engine->out()[at - 1] != '\n') return "";
        if (!engine->waitFor("knps: ", waitMillis, at)) return "";
        size_t summary = engine->out().find("knps: ", at);
        if (!engine->waitFor("\n", waitMillis, summary)) return "";
        mark = engine->out().find('\n', summary) + 1;
        moveLineAt = at;
        size_t end = engine->out().find('\n', at);
        return engine->out().substr(at + 5, end - at - 5);
    }

    // The expected reply shown by the next pondering line after mark.
    std::string waitPonder() {
        if (!engine->waitFor(") ", waitMillis, mark)) return "";
        size_t close = engine->out().find(") ", mark);
        size_t open = engine->out().rfind('(', close);
        if (open == std::string::npos || open < mark) return "";
        return engine->out().substr(open + 1, close - open - 1);
    }

    // Output between two positions.
    std::string between(size_t from, size_t to) const {
        return engine->out().substr(from, to - from);
    }

    static constexpr int waitMillis = 30000;
    // What the engine is given to answer: the position, the input and the moves.
    std::string fen = startFen, opening = "e2e4\n";
    std::vector<std::string> openingMoves = {"e2e4"};
    std::string dir;
    enginetest::EngineProcess* engine = nullptr;
    std::vector<std::string> game;
    std::string reply;
    size_t mark = 0, ponderStart = 0, moveLineAt = 0;
};

// The expected reply, typed in either notation, turns the pondering search
// into the real one: its iterations go on without a restart, then the answer
// is played. "time" and "otim" on the way do not end pondering.
void expectHit(Pondering& t, const std::string& text) {
    ASSERT_FALSE(text.empty());
    t.engine->send("time 30000\notim 30000\n" + text + "\n");
    std::string answer = t.waitMove();
    ASSERT_FALSE(answer.empty()) << t.engine->out();
    std::vector<Line> lines = thinkingLines(t.between(t.ponderStart, t.moveLineAt));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].pondering);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].depth, static_cast<int>(i) + 1) << text << "\n" << t.engine->out();
        if (i > 0 && !lines[i - 1].pondering) {
            EXPECT_FALSE(lines[i].pondering);
        }
    }
    t.game.push_back(t.reply);
    EXPECT_TRUE(isLegalAfter(t.fen, t.game, answer)) << answer;
    EXPECT_EQ(t.engine->err(), "");
    // After its answer the engine ponders again.
    EXPECT_FALSE(t.waitPonder().empty()) << t.engine->out();
    t.engine->send("quit\n");
    EXPECT_EQ(t.engine->finish(t.waitMillis, false).status, 0);
}

TEST_F(Pondering, HitInCoordinates) { expectHit(*this, reply); }

TEST_F(Pondering, HitInAlgebraic) { expectHit(*this, algebraic(fen, game, reply)); }

// A lone White king can only make king moves, so the expected reply is typed
// with its piece letter.
class PonderingOnKingMoves : public Pondering {
  public:
    PonderingOnKingMoves() {
        fen = "8/8/3k4/8/8/8/1r6/7K w - - 0 1";
        opening = "force\nsetboard " + fen + "\nh1g1\ngo\n";
        openingMoves = {"h1g1"};
    }
};

TEST_F(PonderingOnKingMoves, HitWithPieceLetter) {
    std::string text = algebraic(fen, game, reply);
    ASSERT_EQ(text[0], 'K');
    expectHit(*this, text);
}

// Another move ends pondering silently; the real move is played and a new
// search answers it.
TEST_F(Pondering, MissSearchesAnew) {
    std::string other;
    for (const char* candidate : {"a2a3", "h2h3", "a2a4", "h2h4", "b2b3", "g2g3"})
        if (candidate != reply && isLegalAfter(fen, game, candidate)) {
            other = candidate;
            break;
        }
    ASSERT_FALSE(other.empty());
    size_t sent = mark;
    engine->send(other + "\n");
    std::string answer = waitMove();
    ASSERT_FALSE(answer.empty()) << engine->out();
    std::vector<Line> lines = thinkingLines(between(sent, moveLineAt));
    ASSERT_FALSE(lines.empty()) << engine->out();
    EXPECT_EQ(lines.back().pondering, false) << engine->out();
    size_t restart = lines.size();
    while (restart > 0 && !lines[restart - 1].pondering) --restart;
    ASSERT_LT(restart, lines.size());
    EXPECT_EQ(lines[restart].depth, 1) << engine->out();
    game.push_back(other);
    EXPECT_TRUE(isLegalAfter(fen, game, answer)) << answer;
    EXPECT_EQ(engine->err(), "");
}

// "force" ends pondering with the reply taken back; the engine then only
// records moves until "go".
TEST_F(Pondering, ForceStopsAndWaits) {
    engine->send("force\n" + reply + "\nxyzzy\n");
    ASSERT_TRUE(engine->waitFor("UNKNOWN COMMAND: xyzzy\n", waitMillis, mark)) << engine->out();
    EXPECT_EQ(between(mark, engine->out().size()).find("move "), std::string::npos);
    EXPECT_EQ(engine->err(), "");
    mark = engine->out().size();
    engine->send("go\n");
    std::string answer = waitMove();
    game.push_back(reply);
    EXPECT_TRUE(isLegalAfter(fen, game, answer)) << engine->out();
}

// "go" makes the engine play the side really to move: the opponent's colour.
TEST_F(Pondering, GoPlaysTheSideToMove) {
    engine->send("go\n");
    std::string answer = waitMove();
    EXPECT_TRUE(isLegalAfter(fen, game, answer)) << engine->out();
}

// "easy" ends pondering and keeps it off: the reply is then searched as a
// normal move, and no pondering follows the answer.
TEST_F(Pondering, EasyStopsPondering) {
    engine->send("easy\n" + reply + "\n");
    std::string answer = waitMove();
    game.push_back(reply);
    EXPECT_TRUE(isLegalAfter(fen, game, answer)) << engine->out();
    size_t afterAnswer = mark;
    engine->send("xyzzy\n");
    ASSERT_TRUE(engine->waitFor("UNKNOWN COMMAND: xyzzy\n", waitMillis, afterAnswer));
    EXPECT_EQ(between(afterAnswer, engine->out().size()).find('('), std::string::npos)
        << engine->out();
}

// "undo" runs once the reply is off the board: it takes back the engine's own
// move, which the engine then plays anew.
TEST_F(Pondering, UndoTakesBackTheEnginesMove) {
    engine->send("undo\n");
    std::string answer = waitMove();
    game.pop_back();
    EXPECT_TRUE(isLegalAfter(fen, game, answer)) << engine->out();
    std::vector<Line> lines = thinkingLines(between(ponderStart, moveLineAt));
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(lines.back().pondering);
    EXPECT_EQ(engine->err(), "");
}

// "quit" and the end of input both end the process while it ponders.
TEST_F(Pondering, QuitEndsTheProcess) {
    engine->send("quit\n");
    enginetest::EngineRun run = engine->finish(waitMillis, false);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
}

TEST_F(Pondering, EndOfInputEndsTheProcess) {
    enginetest::EngineRun run = engine->finish(waitMillis, true);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
}

// A pondering search that reaches the depth limit takes the reply back and
// waits; the reply then arrives as an ordinary move and is searched anew.
class PonderingToDepthLimit : public Pondering {
  public:
    PonderingToDepthLimit() { opening = "sd 3\ne2e4\n"; }
};

TEST_F(PonderingToDepthLimit, ReplyAfterTheLimitIsSearchedAnew) {
    engine->send("xyzzy\n");
    ASSERT_TRUE(engine->waitFor("UNKNOWN COMMAND: xyzzy\n", waitMillis, mark)) << engine->out();
    std::vector<Line> pondered = thinkingLines(between(ponderStart, engine->out().size()));
    ASSERT_EQ(pondered.size(), 3u) << engine->out();
    EXPECT_TRUE(pondered.back().pondering);
    size_t sent = engine->out().size();
    mark = sent;
    engine->send(reply + "\n");
    std::string answer = waitMove();
    std::vector<Line> lines = thinkingLines(between(sent, moveLineAt));
    ASSERT_EQ(lines.size(), 3u) << engine->out();
    EXPECT_EQ(lines[0].depth, 1);
    EXPECT_FALSE(lines[0].pondering);
    game.push_back(reply);
    EXPECT_TRUE(isLegalAfter(fen, game, answer)) << engine->out();
}
