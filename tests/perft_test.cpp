// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "protocol/protocol.h"
#include "tests/engine_process.h"

namespace {

class Perft : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { initializeEngine(); }
};

struct PerftCase {
    const char* fen;
    unsigned long long counts[6]; // depth 1, 2, ...; 0 ends the list
};

// The usual perft suite with its published counts, to depths that together
// take a few seconds.
const PerftCase publishedCases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {20, 400, 8902, 197281, 4865609}},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
     {48, 2039, 97862, 4085603}},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238, 674624, 11030083}},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
     {6, 264, 9467, 422333, 15833292}},
    {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
     {6, 264, 9467, 422333, 15833292}},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487}},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
     {46, 2079, 89890, 3894594}},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", {24, 496, 9483, 182838, 3605103}},
};

// Positions that trap generators, counted once by stockfish.
const PerftCase trapCases[] = {
    // En passant would expose the king along the rank to a rook; a bishop does not.
    {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", {4, 56, 259, 4225}},
    {"8/8/8/KPp4b/8/8/8/7k w - c6 0 1", {5, 54, 264, 3288}},
    {"3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", {18, 92, 1670, 10138, 185429}},
    // En passant by a pawn pinned along the diagonal of the capture, and by one
    // pinned along its file.
    {"8/5b2/8/3Pp3/8/1K6/8/7k w - e6 0 1", {9, 88, 626, 7362}},
    {"3r4/8/8/3Pp3/8/8/8/3K3k w - e6 0 1", {6, 83, 566, 9017}},
    // En passant against a pawn that shields its own king: the capture checks.
    {"1k6/8/8/3Pp3/8/6B1/8/K7 w - e6 0 1", {11, 56, 662, 3669}},
    {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", {15, 126, 1928, 13931, 206379}},
    // En passant that captures the checking pawn.
    {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", {9, 50, 379, 2369}},
    // Set-up en-passant squares whose capture the rules forbid (it uncovers a
    // bishop's line through the taken pawn; it leaves another pawn's check) or
    // allow (it blocks a queen's check). The middle counts are those of the
    // same position without the square.
    {"8/1b6/8/3pP3/8/8/6K1/k7 w - d6 0 1", {9, 72, 473, 4865, 33042}},
    {"8/8/8/3pP2p/6K1/8/8/k7 w - d6 0 1", {8, 38, 247, 1641, 11725}},
    {"8/8/8/1k6/3Pp3/8/8/4KQ2 b - d3 0 1", {6, 121, 711, 16325, 94099}},
    // Castling through check, out of check, and with only b1 attacked.
    {"4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1", {22, 363, 7899}},
    {"4k3/4r3/8/8/8/8/8/R3K2R w KQ - 0 1", {4, 68, 1654}},
    {"4k3/8/8/8/8/8/1r6/R3K2R w KQ - 0 1", {23, 392, 8710}},
    {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", {26, 1141, 27826, 1274206}},
    {"r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", {44, 1494, 50509, 1720476}},
    // Castling rights without their rook count as no rights.
    {"4k3/8/8/8/8/8/8/4K2R w KQ - 0 1", {15, 66, 1197}},
    {"r3k3/8/8/8/8/8/8/4K3 b kq - 0 1", {16, 71, 1287}},
    // Promotions out of check, with and without capture, and giving check.
    {"2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1", {11, 133, 1442, 19174}},
    {"4k3/1P6/8/8/8/8/K7/8 w - - 0 1", {9, 40, 472, 2661, 38983}},
    {"8/P1k5/K7/8/8/8/8/8 w - - 0 1", {6, 27, 273, 1329, 18135}},
    // Double check, discovered check.
    {"4k3/8/8/8/8/3n4/8/r3K3 w - - 0 1", {2, 54, 244, 5967}},
    {"8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", {29, 165, 5160, 31961}},
    // Mate and stalemate at the root count 0 at every depth.
    {"K1k5/P1P5/8/8/8/8/8/8 w - - 0 1", {0, 0, 0}},
    {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", {0, 0, 0}},
    {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", {0, 0, 0}},
};

void expectCounts(const PerftCase& c) {
    ASSERT_EQ(setupPosition(c.fen), 1) << c.fen;
    for (int depth = 1; depth <= 6 && c.counts[depth - 1] != 0; ++depth)
        EXPECT_EQ(perftCount(board.sideToMove, depth, 0), c.counts[depth - 1])
            << c.fen << " depth " << depth;
    if (c.counts[0] == 0) {
        for (int depth = 1; depth <= 3; ++depth)
            EXPECT_EQ(perftCount(board.sideToMove, depth, 0), 0u) << c.fen;
    }
}

TEST_F(Perft, PublishedCounts) {
    for (const PerftCase& c : publishedCases) expectCounts(c);
}

TEST_F(Perft, TrapPositions) {
    for (const PerftCase& c : trapCases) expectCounts(c);
}

// Castling rights whose king is not on its starting square give no castling:
// the counts equal those of the same position without rights.
TEST_F(Perft, RightsOfAKingAwayFromHomeAreIgnored) {
    const char* pairs[][2] = {
        {"4k3/8/8/8/8/8/8/R4K1R w KQ - 0 1", "4k3/8/8/8/8/8/8/R4K1R w - - 0 1"},
        {"4k3/8/8/8/8/8/8/R2K3R w KQ - 0 1", "4k3/8/8/8/8/8/8/R2K3R w - - 0 1"},
        {"r2k3r/8/8/8/8/8/8/4K3 b kq - 0 1", "r2k3r/8/8/8/8/8/8/4K3 b - - 0 1"},
        {"r4k1r/8/8/8/8/8/8/4K3 b kq - 0 1", "r4k1r/8/8/8/8/8/8/4K3 b - - 0 1"},
    };
    for (auto& pair : pairs) {
        for (int depth = 1; depth <= 3; ++depth) {
            setupPosition(pair[1]);
            unsigned long long plain = perftCount(board.sideToMove, depth, 0);
            setupPosition(pair[0]);
            EXPECT_EQ(perftCount(board.sideToMove, depth, 0), plain)
                << pair[0] << " depth " << depth;
        }
    }
}

// Counting leaves the position as it found it, and depths outside 1 to 63
// count 0 and print nothing.
TEST_F(Perft, LeavesThePositionAndRefusesDepthsWithoutAList) {
    setupPosition("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    Bitboard boards[8];
    memcpy(boards, board.pieceBoards, sizeof boards);
    Bitboard colours[2] = {board.colorBoards[0], board.colorBoards[1]};
    int flags = board.positionFlags, counter = board.moveCounter, balance = board.materialBalance;
    uint64_t key = board.pieceKey;
    testing::internal::CaptureStdout();
    EXPECT_EQ(perftCount(White, 3, 1), 97862u);
    EXPECT_EQ(perftCount(White, 0, 1), 0u);
    EXPECT_EQ(perftCount(White, -5, 0), 0u);
    EXPECT_EQ(perftCount(White, 64, 1), 0u);
    EXPECT_EQ(perftCount(White, 1000, 0), 0u);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 48);
    EXPECT_EQ(memcmp(boards, board.pieceBoards, sizeof boards), 0);
    EXPECT_EQ(colours[0], board.colorBoards[0]);
    EXPECT_EQ(colours[1], board.colorBoards[1]);
    EXPECT_EQ(flags, board.positionFlags);
    EXPECT_EQ(counter, board.moveCounter);
    EXPECT_EQ(balance, board.materialBalance);
    EXPECT_EQ(key, board.pieceKey);
    EXPECT_EQ(board.kingSquare[White], 4);
    EXPECT_EQ(board.kingSquare[Black], 60);
}

// What the user sees from "divide" and "perft" through the real engine.
TEST(PerftCommands, DivideListsRootMovesInGenerationOrder) {
    enginetest::EngineRun run = enginetest::runEngine(
        "divide\nquit\n", {"-sd", "1", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"});
    EXPECT_EQ(run.out, "a2a3 1\na2a4 1\nb2b3 1\nb2b4 1\nc2c3 1\nc2c4 1\nd2d3 1\nd2d4 1\n"
                       "e2e3 1\ne2e4 1\nf2f3 1\nf2f4 1\ng2g3 1\ng2g4 1\nh2h3 1\nh2h4 1\n"
                       "b1a3 1\nb1c3 1\ng1f3 1\ng1h3 1\n");
}

TEST(PerftCommands, DivideWritesPromotionLetters) {
    // Captures group: the queen promotions; quiet group: knight, rook, bishop.
    enginetest::EngineRun run =
        enginetest::runEngine("divide\nquit\n", {"-sd", "2", "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1"});
    EXPECT_EQ(run.out, "b7a8q 3\nb7b8q 4\ne1d1 15\ne1f1 15\ne1d2 15\ne1e2 15\ne1f2 15\n"
                       "b7b8n 12\nb7b8r 4\nb7b8b 13\nb7a8n 5\nb7a8r 3\nb7a8b 5\n");
}

TEST(PerftCommands, PerftCountsEachDepthAndDepthsWithoutAListPrintNothing) {
    const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    enginetest::EngineRun run = enginetest::runEngine("perft\nquit\n", {"-sd", "3", fen});
    EXPECT_EQ(run.out, "Depth: 1 Nodes: 48\nDepth: 2 Nodes: 2039\nDepth: 3 Nodes: 97862\n");
    run = enginetest::runEngine("divide\nquit\n", {"-sd", "64", fen});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
    run = enginetest::runEngine("divide\nperft\nquit\n",
                                {"-sd", "1", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"});
    EXPECT_EQ(run.out, "Depth: 1 Nodes: 0\n");
}

// A line waiting on the input ends a running "perft" or "divide": the count in
// progress prints nothing and the line is then executed, so "quit" and the end
// of input end the program at once, and other commands still work.
TEST(PerftCommands, WaitingInputStopsALongCount) {
    const std::string startCounts = "Depth: 1 Nodes: 20\nDepth: 2 Nodes: 400\n"
                                    "Depth: 3 Nodes: 8902\nDepth: 4 Nodes: 197281\n";
    for (const char* ending : {"quit\n", ""}) {
        enginetest::EngineProcess engine;
        engine.send("new\nperft\n");
        ASSERT_TRUE(engine.waitFor("Depth: 4 Nodes: 197281\n"));
        engine.send(ending);
        enginetest::EngineRun run = engine.finish(5000);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.compare(0, startCounts.size(), startCounts), 0) << run.out;
        EXPECT_NE(run.out.back(), ' ');
        EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n'), 7) << run.out;
    }

    enginetest::EngineProcess engine;
    engine.send("new\nsd 9\ndivide\n");
    usleep(200000);
    engine.send("sd 1\ndivide\nsd 3\nperft\nquit\n");
    enginetest::EngineRun run = engine.finish(5000);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.out, "a2a3 1\na2a4 1\nb2b3 1\nb2b4 1\nc2c3 1\nc2c4 1\nd2d3 1\nd2d4 1\n"
                       "e2e3 1\ne2e4 1\nf2f3 1\nf2f4 1\ng2g3 1\ng2g4 1\nh2h3 1\nh2h4 1\n"
                       "b1a3 1\nb1c3 1\ng1f3 1\ng1h3 1\nDepth: 1 Nodes: 20\nDepth: 2 Nodes: 400\n"
                       "Depth: 3 Nodes: 8902\n");
}

// "go perft N" through UCI, on one engine process whose input stays open (a
// waiting line would end the count): the total of the list.
class UciPerft {
  public:
    explicit UciPerft(bool chess960) {
        engine_.send(std::string("uci\n") +
                     (chess960 ? "setoption name UCI_Chess960 value true\n" : ""));
    }
    unsigned long long count(const std::string& fen, int depth) {
        const size_t from = engine_.out().size();
        engine_.send("position fen " + fen + "\ngo perft " + std::to_string(depth) + "\n");
        const std::string mark = "Nodes searched: ";
        if (!engine_.waitFor(mark, 60000, from)) return 0;
        const size_t at = engine_.out().find(mark, from);
        if (!engine_.waitFor("\n", 5000, at)) return 0;
        return std::stoull(engine_.out().substr(at + mark.size()));
    }

  private:
    enginetest::EngineProcess engine_;
};

// Chess960 through the real binary with UCI_Chess960 on: positions of the
// published Chess960 suite, then castling from every geometry (the king
// already on its castling square, the rook on its target, king and rook next
// to each other or trading squares), castling out of check, through an
// attacked square, into a line the rook uncovers, and with X-FEN letters for
// inner rooks. Counts by stockfish's "go perft" with UCI_Chess960.
TEST(PerftCommands, Chess960CountsThroughUci) {
    const PerftCase cases[] = {
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
         {21, 528, 12189, 326672}},
        {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9",
         {21, 807, 18002, 667366}},
        {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 1 9", {20, 479, 10471, 273318}},
        {"qbbnnrkr/2pp2pp/p7/1p2pp2/8/P3PP2/1PPP1KPP/QBBNNR1R w hf - 0 9",
         {22, 593, 13440, 382958}},
        {"1nbbnrkr/p1p1ppp1/3p4/1p3P1p/3Pq2P/8/PPP1P1P1/QNBBNRKR w HFhf - 0 9",
         {28, 1120, 31058, 1171749}},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", {12, 53, 948, 5571}},
        {"4k3/8/8/8/8/8/8/3RK3 w D - 0 1", {15, 52, 866, 4965}},
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", {13, 58, 1033, 5689}},
        {"4k3/8/8/8/8/8/8/1RK5 w B - 0 1", {13, 58, 1030, 6094}},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", {12, 53, 945, 5549}},
        {"1kr5/8/8/8/8/8/8/4K3 b c - 0 1", {17, 73, 1303, 7087}},
        {"4k3/4r3/8/8/8/8/8/1R2K1R1 w BG - 0 1", {4, 68, 1568, 24662}},
        {"4k3/4r3/8/8/8/8/8/1K5R w H - 0 1", {17, 262, 4149, 66119}},
        {"4k3/8/8/8/8/8/8/qR1K4 w B - 0 1", {7, 126, 1558, 34815}},
        {"4k3/8/8/8/8/8/1r6/1R2K1R1 w BG - 0 1", {17, 281, 5723, 87651}},
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w BGbg - 0 1", {25, 525, 12297, 272627}},
        {"rk2r3/8/8/8/8/8/8/RK2R3 w AEae - 0 1", {23, 442, 9899, 211156}},
        {"2r1kr2/8/8/8/8/8/8/2R1KR2 w CFcf - 0 1", {22, 403, 8802, 184478}},
        {"1r1k2r1/8/8/8/8/8/8/R2K1R2 b KQkq - 0 1", {25, 565, 13806, 326905}},
        {"4k3/8/8/8/8/8/8/R1R1K2R w KC - 0 1", {33, 142, 5218, 25505}},
    };
    UciPerft perft(true);
    for (const PerftCase& c : cases)
        for (int depth = 1; depth <= 6 && c.counts[depth - 1] != 0; ++depth)
            EXPECT_EQ(perft.count(c.fen, depth), c.counts[depth - 1])
                << c.fen << " depth " << depth;
}

// "go perft" in UCI prints stockfish's form: "move: count" per root move in
// generation order, a blank line, "Nodes searched: N" and a blank line, and
// no bestmove; a depth without a list is refused in an info string.
TEST(PerftCommands, UciGoPerftLists) {
    enginetest::EngineRun run = enginetest::runEngine(
        "uci\nposition startpos\ngo perft 1\nposition startpos\ngo perft 0\ngo perft 64\n", {});
    const std::string list = "a2a3: 1\na2a4: 1\nb2b3: 1\nb2b4: 1\nc2c3: 1\nc2c4: 1\nd2d3: 1\n"
                             "d2d4: 1\ne2e3: 1\ne2e4: 1\nf2f3: 1\nf2f4: 1\ng2g3: 1\ng2g4: 1\n"
                             "h2h3: 1\nh2h4: 1\nb1a3: 1\nb1c3: 1\ng1f3: 1\ng1h3: 1\n\n"
                             "Nodes searched: 20\n\n";
    const std::string refused = "info string perft needs a depth from 1 to 63\n";
    const size_t at = run.out.find("uciok\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(run.out.substr(at + 6), list + refused + refused);

    UciPerft standard(false);
    EXPECT_EQ(
        standard.count("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3),
        97862u);
    run = enginetest::runEngine("uci\nsetoption name UCI_Chess960 value true\n"
                                "position fen 4k3/8/8/8/8/8/8/RK6 w A - 0 1\ngo perft 2\n",
                                {});
    EXPECT_NE(run.out.find("\nb1a1: 3\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n\nNodes searched: 53\n\n"), std::string::npos) << run.out;
}

// "stop" ends a long "go perft" with nothing more printed; "isready" is
// answered meanwhile and other lines wait for its end; "quit" ends the process
// at once. The end of input does not end a count under way: it is printed, and
// then the process ends.
TEST(PerftCommands, UciGoPerftStops) {
    {
        enginetest::EngineProcess engine;
        engine.send("uci\nposition startpos\ngo perft 9\nisready\n");
        ASSERT_TRUE(engine.waitFor("readyok\n"));
        engine.send("position startpos moves e2e4\nstop\ngo perft 1\n");
        ASSERT_TRUE(engine.waitFor("Nodes searched: 20\n", 10000));
        EXPECT_EQ(engine.out().find("Nodes searched: 20\n"), engine.out().find("Nodes searched"));
        EXPECT_NE(engine.out().find("e7e5: 1\n"), std::string::npos);
        enginetest::EngineRun run = engine.finish(5000);
        EXPECT_FALSE(run.timedOut);
    }
    {
        enginetest::EngineProcess engine;
        engine.send("uci\nposition startpos\ngo perft 9\n");
        usleep(200000);
        engine.send("quit\n");
        enginetest::EngineRun run = engine.finish(5000);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.find("Nodes searched"), std::string::npos);
    }
    for (const char* input : {"uci\nposition startpos\ngo perft 5\n",
                              "uci\nposition startpos\ngo perft 5\nisready\nd\n"}) {
        enginetest::EngineRun run = enginetest::runEngine(input, {});
        EXPECT_EQ(run.status, 0);
        const size_t count = run.out.find("\n\nNodes searched: 4865609\n\n");
        EXPECT_NE(count, std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\ng1h3: 198502\n"), std::string::npos) << run.out;
        // "isready" is answered during the count, "d" after it.
        if (run.out.find("readyok") != std::string::npos) {
            EXPECT_LT(run.out.find("readyok"), count);
            EXPECT_GT(run.out.find("Fen: "), count);
        }
    }
}

} // namespace
