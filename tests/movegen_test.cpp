// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "movegen/movegen.h"
#include "protocol/protocol.h"
#include "tests/test_helpers.h"

namespace {

class Movegen : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { initializeEngine(); }
};

using enginetest::BoardState;
using enginetest::moveText;
using enginetest::pieceKeyFromScratch;

// Generates into list 0 for the side to move and returns the moves.
std::vector<Move> generate(int wantCaptures, int wantQuiet) {
    genMoves(checkersOf(board.sideToMove), board.sideToMove, 0, wantCaptures, wantQuiet);
    return std::vector<Move>(moveLists.plyMoves[0],
                             moveLists.plyMoves[0] + moveLists.plyMoveCount[0]);
}

std::string texts(const std::vector<Move>& moves) {
    std::string s;
    for (Move m : moves) {
        if (!s.empty()) s += ' ';
        s += moveText(m);
    }
    return s;
}

const Move* findMove(const std::vector<Move>& moves, const std::string& text) {
    for (const Move& m : moves)
        if (moveText(m) == text) return &m;
    return nullptr;
}

struct OrderCase {
    const char* fen;
    int wantCaptures, wantQuiet;
    const char* expected;
};

const OrderCase orderCases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1, 0, ""},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1, 1,
     "a2a3 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 e2e3 e2e4 f2f3 f2f4 g2g3 g2g4 h2h3 h2h4 "
     "b1a3 b1c3 g1f3 g1h3"},
    // Black's double step comes first: targets are written lowest square first.
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0, 1,
     "a7a5 a7a6 b7b5 b7b6 c7c5 c7c6 d7d5 d7d6 e7e5 e7e6 f7f5 f7f6 g7g5 g7g6 h7h5 h7h6 "
     "b8a6 b8c6 g8f6 g8h6"},
    // Queen promotions go with the captures, capture first; the others are quiet.
    {"r6k/1P6/8/8/8/8/8/7K w - - 0 1", 1, 0, "b7a8q b7b8q"},
    {"r6k/1P6/8/8/8/8/8/7K w - - 0 1", 0, 1, "h1g1 h1g2 h1h2 b7b8n b7b8r b7b8b b7a8n b7a8r b7a8b"},
    // Capture under-promotions are written even when the step ahead is blocked.
    {"1nr4k/1P6/8/8/8/8/8/7K w - - 0 1", 0, 1, "h1g1 h1g2 h1h2 b7c8n b7c8r b7c8b"},
    // Castling comes right after the moves of the rook it involves.
    {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", 0, 1,
     "e1d1 e1f1 e1d2 e1e2 e1f2 a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 a1a5 a1a6 a1a7 a1a8 e1c1 "
     "h1f1 h1g1 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 h1h8 e1g1"},
    {"r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", 0, 1,
     "e8d7 e8e7 e8f7 e8d8 e8f8 a8a1 a8a2 a8a3 a8a4 a8a5 a8a6 a8a7 a8b8 a8c8 a8d8 e8c8 "
     "h8h1 h8h2 h8h3 h8h4 h8h5 h8h6 h8h7 h8f8 h8g8 e8g8"},
    // Captures: the king's first, then pawns, then knights.
    {"7k/8/8/3p4/2P5/5N2/3n4/4K3 w - - 0 1", 1, 0, "e1d2 c4d5 f3d2"},
    // Quiet moves: knights before rooks.
    {"k7/8/8/8/8/8/8/1N1RK3 w - - 0 1", 0, 1,
     "e1f1 e1d2 e1e2 e1f2 b1d2 b1a3 b1c3 d1c1 d1d2 d1d3 d1d4 d1d5 d1d6 d1d7 d1d8"},
    // Pinned sliders in one pass by square, whatever their kind.
    {"7b/8/8/7k/8/8/1B6/KQ5r w - - 0 1", 1, 0, "b1h1 b2h8"},
    // Rooks before bishops before queens among the quiet moves; bishops before
    // rooks among the captures; king first in both.
    {"7k/8/8/p2p4/8/1B6/8/R2QK3 w - - 0 1", 1, 0, "b3d5 a1a5 d1d5"},
    {"k7/8/8/8/8/8/8/B2RK3 w - - 0 1", 0, 1,
     "e1f1 e1d2 e1e2 e1f2 d1b1 d1c1 d1d2 d1d3 d1d4 d1d5 d1d6 d1d7 d1d8 a1b2 a1c3 a1d4 "
     "a1e5 a1f6 a1g7 a1h8"},
    // Evasions: king captures, king steps, captures of the checker, then each
    // square between, lowest first, with its piece moves, step and double step.
    {"K6r/6P1/8/8/8/8/8/k7 w - - 0 1", 0, 0,
     "a8a7 a8b7 g7h8q g7h8n g7h8r g7h8b g7g8q g7g8n g7g8r g7g8b"},
    {"8/8/8/8/K6r/3P4/2P5/k7 w - - 0 1", 0, 0, "a4a3 a4b3 a4a5 a4b5 c2c4 d3d4"},
    // En passant against the checking pawn comes after its other captures.
    {"7k/8/8/3pP3/4K3/2N5/8/8 w - d6 0 1", 0, 0, "e4d5 e4d3 e4e3 e4f3 e4d4 e4f4 e4f5 c3d5 e5d6"},
    // A pinned slider moves along its pin line, or not at all off it.
    {"7k/8/8/8/8/8/8/K1R4q w - - 0 1", 1, 1, "c1h1 a1b1 a1a2 a1b2 c1b1 c1d1 c1e1 c1f1 c1g1"},
    {"7b/8/8/8/8/8/1R6/K6k w - - 0 1", 1, 1, "a1b1 a1a2"},
    {"7k/8/8/8/8/3n4/1N6/R3K3 w - - 0 1", 0, 0, "e1d1 e1f1 e1d2 e1e2 b2d3"},
    {"7b/8/8/8/8/8/8/K1R4k w - - 0 1", 1, 1, "a1b1 a1a2 c1c3"},
};

TEST_F(Movegen, EmitsInGenerationOrder) {
    for (const OrderCase& c : orderCases) {
        ASSERT_EQ(setupPosition(c.fen), 1) << c.fen;
        EXPECT_EQ(texts(generate(c.wantCaptures, c.wantQuiet)), c.expected)
            << c.fen << " captures " << c.wantCaptures << " quiet " << c.wantQuiet;
    }
}

struct PresenceCase {
    const char* fen;
    const char* move;
    bool present;
};

// Single moves that a legal generator must or must not write (all groups).
const PresenceCase presenceCases[] = {
    // En passant along a rank that holds the king and a rook or queen.
    {"8/8/8/KPp4r/8/8/8/7k w - c6 0 1", "b5c6", false},
    {"8/8/8/KPp4q/8/8/8/7k w - c6 0 1", "b5c6", false},
    {"8/8/8/KPp4b/8/8/8/7k w - c6 0 1", "b5c6", true},
    {"8/8/8/rpPK4/8/8/8/7k w - b6 0 1", "c5b6", false},
    // Set-up en-passant squares: the capture uncovers a bishop through the
    // taken pawn, leaves a pawn's check standing, or blocks a queen's check.
    {"8/1b6/8/3pP3/8/8/6K1/k7 w - d6 0 1", "e5d6", false},
    {"8/8/8/3pP2p/6K1/8/8/k7 w - d6 0 1", "e5d6", false},
    {"8/8/8/1k6/3Pp3/8/8/4KQ2 b - d3 0 1", "e4d3", true},
    {"8/8/8/1k6/3Pp3/8/8/1Q2K3 b - d3 0 1", "e4d3", false},
    // Pinned pawns.
    {"4r2k/8/3n1b2/4P3/8/8/8/4K3 w - - 0 1", "e5d6", false},
    {"4r2k/8/3n1b2/4P3/8/8/8/4K3 w - - 0 1", "e5f6", false},
    {"4r2k/8/3n1b2/4P3/8/8/8/4K3 w - - 0 1", "e5e6", true},
    {"7k/8/8/8/1n1b4/2P5/8/K7 w - - 0 1", "c3d4", true},
    {"7k/8/8/8/1n1b4/2P5/8/K7 w - - 0 1", "c3b4", false},
    {"7k/8/8/8/1n1b4/2P5/8/K7 w - - 0 1", "c3c4", false},
    {"7k/8/8/8/8/b7/1P6/2K5 w - - 0 1", "b2a3", true},
    {"7k/8/8/8/8/b7/1P6/2K5 w - - 0 1", "b2b3", false},
    {"1rn4k/1P6/8/8/8/8/8/1K6 w - - 0 1", "b7c8q", false},
    {"1rn4k/1P6/8/8/8/8/8/1K6 w - - 0 1", "b7c8n", false},
    {"7k/8/8/8/8/8/4P3/4K2r w - - 0 1", "e2e4", false},
    {"4r2k/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e4", true},
    {"3r3k/8/8/3Pp3/8/8/8/3K4 w - e6 0 1", "d5e6", false},
    {"7k/5b2/8/3Pp3/8/1K6/8/8 w - e6 0 1", "d5e6", true},
    // Pinned pieces move along the pin line only.
    {"7k/8/8/8/4q3/8/2N5/1K6 w - - 0 1", "c2e3", false},
    {"4r2k/8/8/8/8/8/4Q3/4K3 w - - 0 1", "e2e8", true},
    {"4r2k/8/8/8/8/8/4Q3/4K3 w - - 0 1", "e2d2", false},
    {"7k/8/8/8/4b3/8/2B5/1K6 w - - 0 1", "c2d3", true},
    {"7k/8/8/8/4b3/8/2B5/1K6 w - - 0 1", "c2d1", false},
    {"7k/8/8/8/4b3/8/2R5/1K6 w - - 0 1", "c2c3", false},
    // The king never captures a defended piece nor steps into an attack.
    {"7k/8/8/1b6/8/8/4n3/4K3 w - - 0 1", "e1e2", false},
    {"7k/8/8/8/8/8/4n3/4K3 w - - 0 1", "e1e2", true},
    {"7k/8/8/8/8/8/6p1/4K3 w - - 0 1", "e1f1", false},
    // Castling.
    {"4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1", "e1g1", false},
    {"4k3/8/8/8/8/8/6r1/R3K2R w KQ - 0 1", "e1g1", false},
    {"4k3/8/8/8/8/8/1r6/R3K2R w KQ - 0 1", "e1c1", true},
    {"4k3/8/8/8/8/8/2r5/R3K2R w KQ - 0 1", "e1c1", false},
    {"4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", "e1c1", false},
    {"4k3/8/8/8/8/8/8/R3K1NR w KQ - 0 1", "e1g1", false},
    {"4k3/8/8/8/8/8/8/R3K3 w KQ - 0 1", "e1g1", false},
    {"4k3/8/8/8/8/8/8/R3K2Q w KQ - 0 1", "e1g1", false},
    {"4k3/8/8/8/8/8/8/R3K2R w - - 0 1", "e1g1", false},
    {"4k3/8/8/8/8/8/8/R4K1R w KQ - 0 1", "f1h1", false},
    {"4k3/8/8/8/8/8/8/R4K1R w KQ - 0 1", "f1d1", false},
    {"r2k3r/8/8/8/8/8/8/4K3 b kq - 0 1", "d8b8", false},
    // Evasions.
    {"4r2k/8/8/8/8/8/4K3/8 w - - 0 1", "e2e1", false},
    {"4r2k/8/8/8/8/8/4K3/8 w - - 0 1", "e2d1", true},
    {"4r2k/8/8/8/8/8/4K3/8 w - - 0 1", "e2d3", true},
    {"7b/8/8/8/8/8/1R6/K6k w - - 0 1", "b2b5", false},
    {"7b/8/8/8/8/8/8/K1R4k w - - 0 1", "c1c3", true},
    {"7k/8/8/2Ppp3/4K3/8/8/8 w - d6 0 1", "c5d6", true},
    {"7k/8/8/3pP3/4K3/8/8/8 w - d6 0 1", "e5d6", true},
    {"7k/8/8/3pP3/4K3/8/8/8 w - d6 0 1", "e4d5", true},
    {"4r2k/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", false},
    {"7k/8/8/b7/4q3/2N5/8/4K3 w - - 0 1", "c3e4", false},
    {"7k/8/8/b7/4q3/2N5/8/4K3 w - - 0 1", "c3e2", false},
    {"7k/8/8/8/4q3/2N5/8/4K3 w - - 0 1", "c3e4", true},
};

TEST_F(Movegen, WritesExactlyTheLegalMoves) {
    for (const PresenceCase& c : presenceCases) {
        ASSERT_EQ(setupPosition(c.fen), 1) << c.fen;
        EXPECT_EQ(findMove(generate(1, 1), c.move) != nullptr, c.present) << c.fen << " " << c.move;
    }
}

TEST_F(Movegen, FillsEveryFieldOfTheMoveWord) {
    setupPosition("7k/8/8/3pP3/4K3/8/8/8 w - d6 0 1");
    std::vector<Move> moves = generate(1, 1);
    ASSERT_NE(findMove(moves, "e5d6"), nullptr);
    EXPECT_EQ(*findMove(moves, "e5d6"), makeMove(36, 43, pawn, White, enPassantPawn));
    EXPECT_EQ(*findMove(moves, "e4d5"), makeMove(28, 35, king, White, pawn));

    setupPosition("b7/1P6/8/3K4/8/8/8/7k w - - 0 1");
    moves = generate(1, 0);
    ASSERT_NE(findMove(moves, "b7a8q"), nullptr);
    EXPECT_EQ(*findMove(moves, "b7a8q"), makeMove(49, 56, pawn, White, bishop, queen));

    setupPosition("4k2r/8/8/8/8/8/8/4K3 b k - 0 1");
    moves = generate(1, 1);
    ASSERT_NE(findMove(moves, "e8g8"), nullptr);
    EXPECT_EQ(*findMove(moves, "e8g8"), makeMove(60, 62, king, Black));
}

// The result marks check: 0 without moves and not in check, the number of
// checkers in a double check, 1 for a single check.
TEST_F(Movegen, ResultTellsCheck) {
    setupPosition("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(genMoves(checkersOf(Black), Black, 3, 1, 1), 0);
    EXPECT_EQ(moveLists.plyMoveCount[3], 0);
    setupPosition("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1");
    EXPECT_NE(genMoves(checkersOf(Black), Black, 3, 1, 1), 0);
    EXPECT_EQ(moveLists.plyMoveCount[3], 0);
    setupPosition("4k3/8/8/8/8/3n4/8/r3K3 w - - 0 1");
    EXPECT_EQ(genMoves(checkersOf(White), White, 3, 0, 0), 2);
    EXPECT_EQ(texts(std::vector<Move>(moveLists.plyMoves[3],
                                      moveLists.plyMoves[3] + moveLists.plyMoveCount[3])),
              "e1d2 e1e2");
    setupPosition("4k3/8/8/8/8/3n4/8/4K3 w - - 0 1");
    EXPECT_EQ(genMoves(checkersOf(White), White, 3, 0, 0), 1);
}

// Plays a random game of at most plies moves from the position set up, calling
// visit(side, legal moves of side, moves played so far) at every position, and
// takes every move back at the end. A fatal failure in visit ends the game.
template <class Visit> void playRandomGame(int plies, std::mt19937& random, Visit visit) {
    Color side = board.sideToMove;
    std::vector<Move> played;
    for (int ply = 0; ply < plies; ++ply) {
        genMoves(checkersOf(side), side, 1, 1, 1);
        const std::vector<Move> all(moveLists.plyMoves[1],
                                    moveLists.plyMoves[1] + moveLists.plyMoveCount[1]);
        visit(side, all, played);
        if (::testing::Test::HasFatalFailure() || all.empty()) break;
        const Move m = all[random() % all.size()];
        applyMove(m, side);
        played.push_back(m);
        side ^= 1;
    }
    while (!played.empty()) {
        side ^= 1;
        retractMove(played.back(), side);
        played.pop_back();
    }
}

// Random games from varied positions: at every position each generated move
// leaves the mover's king safe, no move appears twice, the two groups split
// the moves as they should (and in check the flags change nothing), and
// making and taking back every move restores the whole position, with the
// piece key always equal to a recomputation.
TEST_F(Movegen, RandomGamesKeepEveryInvariant) {
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    };
    std::mt19937 random(12345);
    int positions = 0;
    for (const char* fen : starts) {
        for (int game = 0; game < 40; ++game) {
            setupPosition(fen);
            const BoardState root = BoardState::take();
            playRandomGame(80, random, [&](Color side, const std::vector<Move>& all, const auto&) {
                ++positions;
                ASSERT_EQ(board.pieceKey, pieceKeyFromScratch());
                Bitboard checkers = checkersOf(side);
                genMoves(checkers, side, 1, 1, 0);
                std::vector<Move> captures(moveLists.plyMoves[1],
                                           moveLists.plyMoves[1] + moveLists.plyMoveCount[1]);
                genMoves(checkers, side, 1, 0, 1);
                std::vector<Move> quiet(moveLists.plyMoves[1],
                                        moveLists.plyMoves[1] + moveLists.plyMoveCount[1]);
                // Perft generates its own way into list 62: the same list.
                ASSERT_EQ(perftCount(side, 1, 0), all.size());
                ASSERT_EQ(std::vector<Move>(moveLists.plyMoves[62],
                                            moveLists.plyMoves[62] + moveLists.plyMoveCount[62]),
                          all);
                if (checkers) {
                    ASSERT_EQ(captures, all);
                    ASSERT_EQ(quiet, all);
                } else {
                    for (Move m : captures)
                        ASSERT_TRUE(moveCaptured(m) || movePromotion(m) == queen);
                    for (Move m : quiet) ASSERT_FALSE(movePromotion(m) == queen);
                    for (Move m : quiet) ASSERT_TRUE(!moveCaptured(m) || movePromotion(m));
                    captures.insert(captures.end(), quiet.begin(), quiet.end());
                    ASSERT_EQ(captures, all);
                }
                std::vector<Move> sorted = all;
                std::sort(sorted.begin(), sorted.end());
                ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());

                const BoardState before = BoardState::take();
                for (Move m : all) {
                    ASSERT_EQ(moveColor(m), side);
                    applyMove(m, side);
                    ASSERT_FALSE(isSquareAttacked(board.kingSquare[side], side)) << moveText(m);
                    ASSERT_EQ(board.pieceKey, pieceKeyFromScratch()) << moveText(m);
                    retractMove(m, side);
                    ASSERT_TRUE(BoardState::take() == before) << moveText(m);
                }
            });
            ASSERT_FALSE(HasFatalFailure()) << fen;
            ASSERT_TRUE(BoardState::take() == root) << fen;
        }
    }
    EXPECT_GT(positions, 10000);
}

// Random set-up positions around an en-passant square, which setboard accepts
// although no game need reach them: the generated list holds exactly the legal
// moves (every en-passant capture that leaves the king safe, and no move that
// does not), in check or not, and the counting path agrees with its length.
TEST_F(Movegen, SetUpEnPassantSquaresGiveExactlyTheLegalCaptures) {
    std::mt19937 random(16);
    int positions = 0, refused = 0, allowed = 0, inCheck = 0;
    const char letters[] = "QRBNPqrbnp";
    for (int trial = 0; trial < 20000; ++trial) {
        char placement[64];
        memset(placement, 0, sizeof placement);
        // White to move, Black's pawn just stepped from x + 8 over x to x - 8.
        const int file = static_cast<int>(random() % 8);
        const Square x = 40 + file;
        placement[x - 8] = 'p';
        for (int side : {-1, 1})
            if (file + side >= 0 && file + side < 8 && random() % 4 != 0)
                placement[x - 8 + side] = 'P';
        auto place = [&](char piece) {
            for (;;) {
                Square s = static_cast<Square>(random() % 64);
                bool pawnRank = (piece == 'P' || piece == 'p') && (s < 8 || s >= 56);
                if (placement[s] || s == x || s == x + 8 || pawnRank) continue;
                placement[s] = piece;
                return;
            }
        };
        place('K');
        place('k');
        for (int extra = 2 + static_cast<int>(random() % 4); extra > 0; --extra)
            place(letters[random() % 10]);
        const bool mirror = random() % 2 != 0;
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int f = 0; f < 8; ++f) {
                char c = placement[mirror ? (7 - rank) * 8 + f : rank * 8 + f];
                if (mirror && c) c = static_cast<char>(isupper(c) ? tolower(c) : toupper(c));
                if (!c) {
                    ++empty;
                    continue;
                }
                if (empty) fen += static_cast<char>('0' + empty);
                empty = 0;
                fen += c;
            }
            if (empty) fen += static_cast<char>('0' + empty);
            if (rank) fen += '/';
        }
        const Square ep = mirror ? x ^ 56 : x;
        fen += std::string(mirror ? " b - " : " w - ") + static_cast<char>('a' + file) +
               static_cast<char>('1' + (ep >> 3)) + " 0 1";
        const Color side = mirror ? Black : White;
        if (!setupPosition(fen.c_str()) || !materialIsPlayable() ||
            isSquareAttacked(board.kingSquare[side ^ 1], side ^ 1) ||
            (board.positionFlags & 63) != ep)
            continue;
        ++positions;
        const Bitboard checkers = checkersOf(side);
        inCheck += checkers != 0;
        std::vector<Move> all = generate(1, 1);
        ASSERT_EQ(countMoves(checkers, side), static_cast<int>(all.size())) << fen;
        for (Move m : all) {
            applyMove(m, side);
            ASSERT_FALSE(isSquareAttacked(board.kingSquare[side], side))
                << fen << " " << moveText(m);
            retractMove(m, side);
        }
        const Bitboard takers =
            board.colorBoards[side] & board.pieceBoards[pawn] & pawnAttackTable[side ^ 1][ep];
        for (Bitboard t = takers; t; t &= t - 1) {
            const Move m = static_cast<Move>(lowestBit(t) | pawn << kindShift | side << colorShift |
                                             ep << 6 | enPassantPawn << capturedShift);
            applyMove(m, side);
            const bool legal = !isSquareAttacked(board.kingSquare[side], side);
            retractMove(m, side);
            (legal ? allowed : refused) += 1;
            ASSERT_EQ(std::find(all.begin(), all.end(), m) != all.end(), legal)
                << fen << " " << moveText(m);
        }
    }
    EXPECT_GT(positions, 5000);
    EXPECT_GT(refused, 100);
    EXPECT_GT(allowed, 1000);
    EXPECT_GT(inCheck, 100);
}

// The counting path that perft takes at its last level gives, in every
// position of random games, exactly the length of the list genMoves writes;
// and perft to depth 2, which makes each move and counts the replies, equals
// the sum of the generated reply lists. The start positions are chosen so the
// games pass through checks, double checks, pins, en passant (also along a
// king's rank and against a checking pawn), castling and promotions, and the
// test makes sure each of them was met.
TEST_F(Movegen, CountingEqualsTheGeneratedListLength) {
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1",
        "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1",
        "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",
        "4k3/8/8/8/8/3n4/8/r3K3 w - - 0 1",
        "2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1",
    };
    std::mt19937 random(2024);
    int inCheck = 0, doubleCheck = 0, pinned = 0, enPassant = 0, castling = 0, promotions = 0;
    for (const char* fen : starts) {
        for (int game = 0; game < 30; ++game) {
            ASSERT_EQ(setupPosition(fen), 1) << fen;
            playRandomGame(
                100, random,
                [&](Color side, const std::vector<Move>& all, const std::vector<Move>& played) {
                    const Bitboard checkers = checkersOf(side);
                    ASSERT_EQ(countMoves(checkers, side), static_cast<int>(all.size()))
                        << fen << " after " << texts(played);

                    unsigned long long replies = 0;
                    for (Move m : all) {
                        applyMove(m, side);
                        genMoves(checkersOf(side ^ 1), side ^ 1, 2, 1, 1);
                        replies += moveLists.plyMoveCount[2];
                        retractMove(m, side);
                    }
                    ASSERT_EQ(perftCount(side, 2, 0), replies) << fen << " after " << texts(played);

                    inCheck += checkers != 0;
                    doubleCheck += (checkers & (checkers - 1)) != 0;
                    pinned += pinnedMask(board.kingSquare[side], side ^ 1) != 0;
                    for (Move m : all) {
                        enPassant += moveCaptured(m) == enPassantPawn;
                        castling += movePiece(m) == king && ((moveFrom(m) ^ moveTo(m)) & 3) == 2;
                        promotions += movePromotion(m) != 0;
                    }
                });
            ASSERT_FALSE(HasFatalFailure()) << fen;
        }
    }
    EXPECT_GT(inCheck, 0);
    EXPECT_GT(doubleCheck, 0);
    EXPECT_GT(pinned, 0);
    EXPECT_GT(enPassant, 0);
    EXPECT_GT(castling, 0);
    EXPECT_GT(promotions, 0);
}

} // namespace
