// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "eval/eval.h"
#include "protocol/protocol.h"
#include "tests/test_helpers.h"

namespace {

class Eval : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { initializeEngine(); }
};

using enginetest::BoardState;
using enginetest::sq;

Move capture(const char* from, const char* to, PieceKind piece, Color colour, PieceKind captured) {
    return makeMove(sq(from), sq(to), piece, colour, captured);
}

TEST_F(Eval, SquareTablesFollowKnightJumps) {
    struct Case {
        const char* square;
        int knightBonus;
        int kingWeight;
    } cases[] = {
        {"a1", 6, 2},  {"h8", 6, 2},  {"b1", 12, 2}, {"a2", 12, 2}, {"g8", 12, 2},
        {"c1", 18, 4}, {"a5", 18, 4}, {"b2", 18, 4}, {"g7", 18, 4}, {"c2", 30, 6},
        {"b4", 30, 6}, {"f7", 30, 6}, {"c3", 42, 8}, {"e4", 42, 8}, {"f6", 42, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(knightSquareBonus[sq(c.square)], c.knightBonus) << c.square;
        EXPECT_EQ(kingSquareWeight[sq(c.square)], c.kingWeight) << c.square;
    }
}

TEST_F(Eval, PawnTablesHoldRankBonusAndSupport) {
    EXPECT_EQ(pawnRankBonus[White][sq("e6")], 32);
    EXPECT_EQ(pawnRankBonus[Black][sq("e3")], 32);
    EXPECT_EQ(pawnRankBonus[White][sq("a2")], 0);
    EXPECT_EQ(pawnRankBonus[White][sq("a3")], 1);
    EXPECT_EQ(pawnRankBonus[Black][sq("h6")], 1);
    EXPECT_EQ(pawnRankBonus[White][sq("c7")], 64);
    auto bits = [](std::initializer_list<const char*> names) {
        Bitboard b = 0;
        for (const char* n : names) b |= Bitboard{1} << sq(n);
        return b;
    };
    EXPECT_EQ(pawnSupportMask[White][sq("e4")], bits({"d4", "f4", "d3", "f3"}));
    EXPECT_EQ(pawnSupportMask[Black][sq("e4")], bits({"d4", "f4", "d5", "f5"}));
    EXPECT_EQ(pawnSupportMask[White][sq("a2")], bits({"b2", "b1"}));
    EXPECT_EQ(pawnSupportMask[Black][sq("h8")], bits({"g8"}));
}

// evaluateSide of one colour in small positions, with the phase weight it reports.
TEST_F(Eval, SideScores) {
    struct Case {
        const char* what;
        const char* fen;
        Color colour;
        int score;
        int phase;
    } cases[] = {
        // Pawn structure.
        {"passed pawn, free step", "7k/8/4P3/8/8/8/8/K7 w", White, 47, 2},
        {"pawn blocked by an enemy pawn", "7k/4p3/4P3/8/8/8/8/K7 w", White, 24, 2},
        {"passed pawn, own king on its step", "7k/4K3/4P3/8/8/8/8/8 w", White, 15, 2},
        {"pawn pinned on a diagonal", "7k/8/7b/8/8/8/3P4/2K5 w", White, -49, 2},
        {"pawn pinned on a rank", "7k/8/8/8/8/K2P3r/8/8 w", White, -47, 2},
        {"protecting pawn, unpinned", "7k/8/8/8/8/4P3/3P4/3K4 w", White, 9, 2},
        {"pinned on its file: no protection bonus", "3r3k/8/8/8/8/4P3/3P4/3K4 w", White, 1, 2},
        {"pinned on its file, pinner on its step", "7k/8/8/8/8/3r4/3P4/3K4 w", White, -49, 2},
        {"black pawns mirror white", "k7/8/8/8/8/4p3/8/7K b", Black, 47, 2},
        // King zone: a pawn counts only occupied squares next to the enemy king.
        {"pawn beside empty king square", "8/7k/5P2/8/8/8/N7/K7 w", White, 59, 2},
        {"pawn on occupied king square", "8/6nk/5P2/8/8/8/N7/K7 w", White, 61, 2},
        // A lone minor piece without pawns.
        {"lone knight far away", "7k/8/8/8/8/8/8/KN6 w", White, -200, 2},
        {"lone knight next to the king", "7k/8/5N2/8/8/8/8/K7 w", White, -196, 2},
        {"lone bishop", "7k/6b1/8/8/8/8/8/B6K w", White, -200 + 16 / 7, 2},
        {"lone bishop with a pawn keeps its sum", "7k/6b1/8/8/8/8/7P/B6K w", White,
         48 - 17 + 16 / 7, 2},
        // Phase weights: queen and rook get 6/7 of the king attack, with a bishop all.
        {"queen and rook", "7k/8/8/8/8/8/Q7/K5R1 w", White, 118, 6},
        {"queen, rook and bishop", "7k/8/8/8/8/8/Q7/K5RB w", White, 181, 7},
        // See-through sets.
        {"queen through the enemy king", "Q2k4/8/8/8/8/8/8/7K w", White, 39, 4},
        {"bishop through enemy rook, queen and king", "8/6k1/8/4q3/8/2r5/7P/B6K w", White, 43, 2},
        {"doubled rooks through each other and a queen", "7k/3n4/3q4/8/3R4/8/8/3R3K w", White, 104,
         4},
        // Pinned pieces.
        {"rook pinned on its file", "4r3/8/8/7k/4R3/8/8/4K3 w", White, 16, 2},
        {"bishop pinned on a file", "4r2k/8/8/8/4B3/8/P7/4K3 w", White, -15, 2},
        {"queen pinned on a diagonal", "8/8/5b2/8/8/2Q4k/8/K7 w", White, 14, 4},
        {"pinned knight gets no square bonus", "4r2k/8/8/8/4N3/8/P7/4K3 w", White, -17, 2},
        {"unpinned knight gets its bonus", "7k/8/8/8/4N3/8/P7/4K3 w", White, 25, 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setupPosition(c.fen), 1) << c.what;
        const BoardState before = BoardState::take();
        int phase = 0;
        EXPECT_EQ(evaluateSide(c.colour, phase), c.score) << c.what;
        EXPECT_EQ(phase, c.phase) << c.what;
        EXPECT_TRUE(BoardState::take() == before) << c.what;
    }
}

TEST_F(Eval, StartPositionIsLevel) {
    ASSERT_EQ(setupPosition(startFen), 1);
    EXPECT_EQ(evaluate(White), 0);
    EXPECT_EQ(evaluate(Black), 0);
    int phase = 0;
    evaluateSide(White, phase);
    EXPECT_EQ(phase, 12);
}

// The king-centralisation term, evaluate minus the difference of the two sides.
TEST_F(Eval, KingCentralisation) {
    struct Case {
        const char* what;
        const char* fen;
        int term;
    } cases[] = {
        {"bare kings: 4 x 8 against 4 x 4", "2k5/8/8/8/3K4/8/8/8 w", 32 - 16},
        {"a lone bishop counts as weight 2", "2k5/8/8/8/3K4/8/8/b7 w", 32 - 16},
        {"black queen and knight: factor 1", "2k5/8/8/8/3K4/8/8/qn6 w", 8 - 16},
        {"black queen and rook: no term for White", "2k5/8/8/8/3K4/8/8/qr6 w", 0 - 16},
        {"white queen and knight", "2k5/8/8/8/3K4/8/8/QN6 w", 32 - 4},
        {"full material", startFen, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setupPosition(c.fen), 1) << c.what;
        int wp = 0, bp = 0;
        int difference = evaluateSide(White, wp) - evaluateSide(Black, bp);
        EXPECT_EQ(evaluate(White), difference + c.term) << c.what;
        EXPECT_EQ(evaluate(Black), -(difference + c.term)) << c.what;
    }
}

TEST_F(Eval, KingAndPawnsEndgame) {
    // Each side: one pawn worth -17 and phase weight 2, so each king gets 4 x its weight.
    ASSERT_EQ(setupPosition("7k/7p/8/8/4K3/8/P7/8 w"), 1);
    int phase = 0;
    EXPECT_EQ(evaluateSide(White, phase), -17);
    EXPECT_EQ(evaluate(White), (-17 + 4 * 8) - (-17 + 4 * 2));
    EXPECT_EQ(evaluate(Black), -24);
}

TEST_F(Eval, CountsEvaluations) {
    ASSERT_EQ(setupPosition(startFen), 1);
    // A long analysis passes the int range: the count is 64 bits wide.
    evaluationCount = 2147483647;
    evaluate(White);
    evaluate(Black);
    EXPECT_EQ(evaluationCount, 2147483649u);
}

TEST_F(Eval, ExchangeSequences) {
    struct Case {
        const char* what;
        const char* fen;
        Move move;
        int value;
    } cases[] = {
        {"queen takes an undefended rook", "7k/8/8/3r4/8/8/8/K2Q4 w",
         capture("d1", "d5", queen, White, rook), 500},
        {"queen takes a pawn defended by a pawn", "7k/8/4p3/3p4/8/8/8/K2Q4 w",
         capture("d1", "d5", queen, White, pawn), -850},
        {"rook takes a knight, queen behind joins", "7k/5b2/8/3n4/8/8/3R4/K2Q4 w",
         capture("d2", "d5", rook, White, knight), 100},
        {"the king never recaptures", "8/8/4k3/4p3/8/5N2/8/K7 w",
         capture("f3", "e5", knight, White, pawn), 100},
        {"pawn takes a pawn defended by a pawn", "7k/8/2p5/3p4/4P3/8/8/K7 w",
         capture("e4", "d5", pawn, White, pawn), 0},
        {"en passant counts the pawn", "7k/8/8/3pP3/8/8/8/K7 w d6",
         capture("e5", "d6", pawn, White, enPassantPawn), 100},
        {"bishop takes a knight defended by a pawn", "7k/8/4p3/3n4/8/1B6/8/K7 w",
         capture("b3", "d5", bishop, White, knight), -20},
        {"stops when the defender has nothing, though White has more", "7k/8/8/3p4/8/2N5/8/K2R4 w",
         capture("c3", "d5", knight, White, pawn), 100},
        {"black captures, white pawns defend", "k7/8/8/3N4/2P1P3/8/8/3q3K b",
         capture("d1", "d5", queen, Black, knight), -660},
        // Queens on d3 and a5 tie: the lower one (d3) goes first and uncovers the
        // black rook on d1, which wins a queen for a rook.
        {"lowest square first within a kind", "7k/8/4p3/Q2r4/5N2/3Q4/7K/3r4 w",
         capture("f4", "d5", knight, White, rook), 210},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setupPosition(c.fen), 1) << c.what;
        const BoardState before = BoardState::take();
        EXPECT_EQ(staticExchange(c.move), c.value) << c.what;
        EXPECT_TRUE(BoardState::take() == before) << c.what;
    }
}

// A set-up position may put far more pieces on the lines to one square than a
// game can; the exchange must stay within its bounds and leave the board alone.
TEST_F(Eval, ExchangeOnACrowdedBoard) {
    // Around d4: knights on all eight jump squares, queens on every line
    // square, colours alternating outwards along each line.
    char placement[64];
    std::memset(placement, 0, sizeof placement);
    const Square target = sq("d4");
    placement[target] = 'q';
    for (Bitboard set = knightJumpTable[target]; set != 0;) {
        Square s = popLowest(set);
        placement[s] = (s & 1) ? 'N' : 'n';
    }
    // Each line alternates colours outwards from its first square's colour.
    struct Line {
        int df, dr;
        char first;
    } lines[8] = {{1, 0, 'Q'}, {-1, 0, 'Q'}, {0, 1, 'Q'},  {0, -1, 'Q'},
                  {1, 1, 'q'}, {1, -1, 'Q'}, {-1, 1, 'q'}, {-1, -1, 'q'}};
    for (const Line& l : lines) {
        int f = 3 + l.df, r = 3 + l.dr;
        for (int k = 0; f >= 0 && f < 8 && r >= 0 && r < 8; ++k, f += l.df, r += l.dr) {
            char other = l.first == 'Q' ? 'q' : 'Q';
            placement[f + 8 * r] = (k & 1) ? other : l.first;
        }
    }
    std::string fen;
    Square kings[2] = {-1, -1};
    for (int r = 7; r >= 0; --r) {
        for (int f = 0; f < 8; ++f) {
            char p = placement[f + 8 * r];
            if (p == 0 && kings[0] < 0)
                p = 'K', kings[0] = f + 8 * r;
            else if (p == 0 && kings[1] < 0)
                p = 'k', kings[1] = f + 8 * r;
            fen += p ? p : '1';
        }
        if (r > 0) fen += '/';
    }
    ASSERT_EQ(setupPosition(fen.c_str()), 1);
    Square from = sq("b3");
    ASSERT_EQ(placement[from], 'N');
    const BoardState before = BoardState::take();
    int value = staticExchange(makeMove(from, target, knight, White, queen));
    // All 35 attackers take part, White last: every black recapture loses, so
    // White keeps the queen.
    EXPECT_EQ(value, 950);
    EXPECT_TRUE(BoardState::take() == before);
}

// Random placements: the position mirrored top to bottom with the colours
// swapped scores the same for the other side, in evaluate and in the exchange
// of every mirrored capture.
class MirroredPosition {
  public:
    explicit MirroredPosition(std::mt19937& random) {
        std::memset(placement, 0, sizeof placement);
        std::uniform_int_distribution<int> square(0, 63);
        Square whiteKing = square(random);
        Square blackKing;
        do blackKing = square(random);
        while ((kingStepTable[whiteKing] | squareBit[whiteKing]) & squareBit[blackKing]);
        placement[whiteKing] = 'K';
        placement[blackKing] = 'k';
        const char letters[] = "PPPPNBRQppppnbrq";
        int count = std::uniform_int_distribution<int>(0, 20)(random);
        for (int i = 0; i < count; ++i) {
            char p = letters[std::uniform_int_distribution<int>(0, 15)(random)];
            Square s = square(random);
            bool pawnRank = (p == 'P' || p == 'p') && (s < 8 || s >= 56);
            if (placement[s] == 0 && !pawnRank) placement[s] = p;
        }
    }

    std::string fen(bool mirrored) const {
        std::string text;
        for (int r = 7; r >= 0; --r) {
            for (int f = 0; f < 8; ++f) text += letterAt(f + 8 * r, mirrored);
            if (r > 0) text += '/';
        }
        return text + " w";
    }

    char letterAt(Square s, bool mirrored) const {
        char p = mirrored ? placement[s ^ 56] : placement[s];
        if (p == 0) return '1';
        if (!mirrored) return p;
        return (p >= 'a') ? static_cast<char>(p - 'a' + 'A') : static_cast<char>(p - 'A' + 'a');
    }

    char placement[64];
};

// The pieces of colour c that attack s, of any kind but the king.
Bitboard attackersOf(Square s, Color c) {
    return attackingPieces(s, c ^ 1) |
           (board.colorBoards[c] & board.pieceBoards[pawn] & pawnAttackTable[c ^ 1][s]);
}

// True when the exchange on s may depend on which of two like pieces of one
// colour goes first: two pawns, bishops, rooks or queens of a colour on its lines.
bool orderSensitive(Square s) {
    Bitboard lines = queenAttacks(s, 0);
    for (Color c = White; c <= Black; ++c)
        for (PieceKind k : {pawn, bishop, rook, queen})
            if (bitCount(lines & board.colorBoards[c] & board.pieceBoards[k]) > 1) return true;
    return false;
}

TEST_F(Eval, MirroredPositionsScoreAlike) {
    std::mt19937 random(20240611);
    int exchanges = 0;
    for (int i = 0; i < 3000; ++i) {
        MirroredPosition position(random);
        std::string original = position.fen(false);
        std::string mirrored = position.fen(true);

        ASSERT_EQ(setupPosition(original.c_str()), 1) << original;
        int scoreWhite = evaluate(White);
        EXPECT_EQ(evaluate(Black), -scoreWhite) << original;
        int values[64][64];
        Move moves[64][64] = {};
        for (Color c = White; c <= Black; ++c) {
            for (Bitboard targets = board.colorBoards[c ^ 1] & ~board.pieceBoards[king];
                 targets != 0;) {
                Square to = popLowest(targets);
                if (orderSensitive(to)) continue;
                for (Bitboard from = attackersOf(to, c); from != 0;) {
                    Square f = popLowest(from);
                    Move m = makeMove(f, to, pieceKindAt(f), c, pieceKindAt(to));
                    moves[f][to] = m;
                    values[f][to] = staticExchange(m);
                }
            }
        }

        ASSERT_EQ(setupPosition(mirrored.c_str()), 1) << mirrored;
        const BoardState before = BoardState::take();
        EXPECT_EQ(evaluate(Black), scoreWhite) << original;
        for (Square f = 0; f < 64; ++f) {
            for (Square to = 0; to < 64; ++to) {
                Move m = moves[f][to];
                if (m == 0) continue;
                Move flipped =
                    makeMove(f ^ 56, to ^ 56, movePiece(m), moveColor(m) ^ 1, moveCaptured(m));
                EXPECT_EQ(staticExchange(flipped), values[f][to])
                    << original << " " << f << "-" << to;
                ++exchanges;
            }
        }
        EXPECT_TRUE(BoardState::take() == before) << mirrored;
    }
    EXPECT_GT(exchanges, 1000);
}

} // namespace
