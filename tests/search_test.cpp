// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "search/search.h"
#include "tests/engine_process.h"
#include "tests/test_helpers.h"

namespace {

// Builds the tables once, and gives the test process a standard input that
// never has anything waiting, so no node poll can stop a search.
void prepareTables() {
    static bool done = false;
    if (done) return;
    done = true;
    buildTables();
    int fds[2];
    if (pipe(fds) == 0) dup2(fds[0], 0);
}

using enginetest::BoardState;
using enginetest::sq;

// The legal move of side named by coordinate text such as "e2e4" or "b7b8n".
Move legalMove(const char* text, Color side) {
    genMoves(checkersOf(side), side, 63, 1, 1);
    PieceKind promotion = noPiece;
    if (text[4] != '\0') {
        Color ignored = White;
        promotion = pieceFromLetter(static_cast<char>(text[4] - 32), ignored);
    }
    for (int i = 0; i < moveLists.plyMoveCount[63]; ++i) {
        Move m = moveLists.plyMoves[63][i];
        if (moveFrom(m) == sq(text) && moveTo(m) == sq(text + 2) && movePromotion(m) == promotion)
            return m;
    }
    ADD_FAILURE() << "no legal move " << text;
    return 0;
}

bool tablesEmpty() {
    for (uint64_t i = 0; i <= scoreSlotMask; ++i)
        if (scoreHashTable[i]) return false;
    for (uint64_t i = 0; i <= moveSlotMask; ++i)
        if (moveHashTable[i]) return false;
    return true;
}

// Root search as the iterative deepening runs it, depth 1 up to depth.
int searchRoot(int depth) {
    const Color side = board.sideToMove;
    const Bitboard checkers = checkersOf(side);
    for (int d = 1; d <= depth; ++d) {
        searchThread.iterationDepth = d;
        searchThread.scoreDropFlag = 0;
        searchThread.iterationScore[d] =
            pvSearch(checkers, side, d, 0, -mateBound, mateBound, 1, 0);
    }
    return searchThread.iterationScore[depth];
}

class SearchFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { prepareTables(); }
    void SetUp() override { forgetSearches(); }
    static void setUp(const char* fen) { ASSERT_EQ(setupPosition(fen), 1) << fen; }
};

class SearchHash : public SearchFixture {};
class SearchQuiescence : public SearchFixture {};
class SearchDraw : public SearchFixture {};
class SearchNode : public SearchFixture {};
class SearchOrder : public SearchFixture {};
class SearchMate : public SearchFixture {};

const char* const middlegame =
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 4 4";
const char* const backRankMate = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
const char* const rookAndQueen = "6k1/8/8/8/8/8/8/R2Q2K1 w - - 0 1";

TEST_F(SearchHash, ScoreEntryIsFoundOnlyAtItsDepthAndSide) {
    setUp(middlegame);
    storeScore(scoreKey(White, 5), -1234, 1);
    struct Case {
        Color side;
        int depth;
        int hit;
    } cases[] = {{White, 5, 1}, {White, 4, 0}, {White, 6, 0}, {Black, 5, 0}};
    for (const Case& c : cases) {
        int score = 0, upper = 0;
        EXPECT_EQ(probeScore(scoreKey(c.side, c.depth), score, upper), c.hit)
            << c.side << " " << c.depth;
        if (c.hit) {
            EXPECT_EQ(score, -1234);
            EXPECT_EQ(upper, 1);
        }
    }
    // The extremes of the score range survive the 16-bit field.
    for (int extreme : {mateBound, -mateBound}) {
        int score = 0, upper = 1;
        storeScore(scoreKey(Black, 3), extreme, 0);
        ASSERT_EQ(probeScore(scoreKey(Black, 3), score, upper), 1);
        EXPECT_EQ(score, extreme);
        EXPECT_EQ(upper, 0);
    }
}

TEST_F(SearchHash, KeysSharingASlotEvictEachOther) {
    const uint64_t key = 0x9e3779b97f4a7c15ull;
    int score = 0, upper = 0;
    // Bit 21 is the lowest check bit of the score table, bit 20 the top slot bit.
    storeScore(key, 77, 0);
    storeScore(key ^ (uint64_t{1} << 20), 55, 0);
    ASSERT_EQ(probeScore(key, score, upper), 1);
    EXPECT_EQ(score, 77);
    storeScore(key ^ (uint64_t{1} << 21), 88, 1);
    EXPECT_EQ(probeScore(key, score, upper), 0);
    ASSERT_EQ(probeScore(key ^ (uint64_t{1} << 21), score, upper), 1);
    EXPECT_EQ(score, 88);

    const Move move = makeMove(sq("e2"), sq("e4"), pawn, White);
    const Move other = makeMove(sq("g1"), sq("f3"), knight, White);
    storeMove(key, move);
    EXPECT_EQ(probeMove(key), move);
    EXPECT_EQ(probeMove(key ^ (uint64_t{1} << 22)), 0u);
    storeMove(key ^ (uint64_t{1} << 63), other);
    EXPECT_EQ(probeMove(key), 0u);
    EXPECT_EQ(probeMove(key ^ (uint64_t{1} << 63)), other);
}

// A bound equal to the window edge cuts at once; one step inside it does not.
// The tables are powers of two within the size asked for, the move table the
// larger one; 48 MB is the designed pair. Resized tables start empty and work.
TEST_F(SearchHash, ResizedTablesFitTheirSize) {
    struct Case {
        int megabytes;
        uint64_t scoreEntries, moveEntries;
    } cases[] = {{48, 1u << 21, 1u << 22}, {1, 1u << 16, 1u << 16},  {2, 1u << 17, 1u << 17},
                 {16, 1u << 20, 1u << 20}, {64, 1u << 22, 1u << 22}, {100, 1u << 22, 1u << 23},
                 {47, 1u << 21, 1u << 21}};
    const uint64_t key = 0x9e3779b97f4a7c15ull;
    for (const Case& c : cases) {
        storeMove(key, 1234);
        ASSERT_EQ(resizeHashTables(c.megabytes), 1) << c.megabytes;
        EXPECT_EQ(scoreSlotMask + 1, c.scoreEntries) << c.megabytes;
        EXPECT_EQ(moveSlotMask + 1, c.moveEntries) << c.megabytes;
        EXPECT_EQ(hashMegabytes(), static_cast<int>((c.scoreEntries + c.moveEntries) >> 17));
        EXPECT_LE(hashMegabytes(), c.megabytes);
        EXPECT_TRUE(tablesEmpty()) << c.megabytes;
        int score = 0, upper = 0;
        storeScore(key, 321, 1);
        storeMove(key, 4321);
        ASSERT_EQ(probeScore(key, score, upper), 1);
        EXPECT_EQ(score, 321);
        EXPECT_EQ(probeMove(key), 4321u);
        EXPECT_EQ(hashFullPermille(), (key & moveSlotMask) < 1000 ? 1 : 0);
    }
    ASSERT_EQ(resizeHashTables(defaultHashMegabytes), 1);
}

// Large tables are cleared in parts by every search thread: whatever the
// number of threads, no entry is left, in the first part or the last.
TEST_F(SearchHash, ClearedInPartsByEveryThread) {
    ASSERT_EQ(resizeHashTables(100), 1);
    for (int threads : {1, 2, 3, 7, 64}) {
        threadCount = threads;
        for (uint64_t i = 0; i <= scoreSlotMask; i += 4093) scoreHashTable[i] = i + 1;
        for (uint64_t i = 0; i <= moveSlotMask; i += 4093) moveHashTable[i] = i + 1;
        scoreHashTable[scoreSlotMask] = moveHashTable[moveSlotMask] = 1;
        clearHashTables();
        EXPECT_TRUE(tablesEmpty()) << threads;
    }
    threadCount = 1;
    ASSERT_EQ(resizeHashTables(defaultHashMegabytes), 1);
}

TEST_F(SearchHash, EqualBoundsCut) {
    struct Case {
        int upper, stored, immediate, result;
    } cases[] = {{1, 20, 1, 20}, {1, 21, 0, 0}, {0, 21, 1, 21}, {0, 20, 0, 0}};
    for (const Case& c : cases) {
        SetUp();
        setUp(middlegame);
        storeScore(scoreKey(White, 2), c.stored, c.upper);
        const int result = pvSearch(0, White, 2, 1, 20, 21, 0, 1);
        if (c.immediate) {
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(searchThread.nodeCount, 1u);
        } else {
            EXPECT_GT(searchThread.nodeCount, 1u) << c.upper << " " << c.stored;
        }
    }
}

// The clock is read every clockPollInterval nodes: past the hard limit the
// search stops; past the soft limit too, unless the root score is dropping;
// while pondering never. Ten seconds have passed in every case.
TEST_F(SearchNode, ClockRulesAtTheNodePoll) {
    struct Case {
        uint64_t soft, hard;
        int drop, pondering, firstNode, stops;
    } cases[] = {
        {1000, 100000, 0, 0, clockPollInterval, 1},   {1000, 100000, 1, 0, clockPollInterval, 0},
        {100000, 1000, 1, 0, clockPollInterval, 1},   {100000, 100000, 0, 0, clockPollInterval, 0},
        {1000, 1000, 0, 1, clockPollInterval, 0},     {1000, 1000, 0, 0, clockPollInterval + 1, 0},
        {1000, 1000, 0, 0, 3 * clockPollInterval, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        setUp(middlegame);
        softTimeLimit = c.soft, hardTimeLimit = c.hard;
        searchThread.scoreDropFlag = c.drop, ponderActive = c.pondering;
        searchStartTime = currentMillis() - 10000;
        searchThread.nodeCount = static_cast<uint64_t>(c.firstNode) - 1;
        pvSearch(0, White, 1, 1, -mateBound, mateBound, 0, 1);
        ponderActive = 0;
        EXPECT_EQ(stopFlag, c.stops)
            << c.soft << " " << c.hard << " " << c.drop << " " << c.pondering << " " << c.firstNode;
    }
}

// The poll stops the search at the node's first child; after that neither the
// principal-variation end store, nor the null-move store, nor the off-path end
// store may write anything.
TEST_F(SearchHash, NothingIsStoredOnceStopped) {
    struct Case {
        int pvNode, alpha, beta;
    } cases[] = {{1, -mateBound, mateBound}, {0, -1, 0}};
    for (const Case& c : cases) {
        SetUp();
        setUp(middlegame);
        searchThread.nodeCount = pollInterval - 2;
        hardTimeLimit = 0;
        searchStartTime = currentMillis() - 1000;
        pvSearch(0, White, 3, 1, c.alpha, c.beta, c.pvNode, 1);
        EXPECT_EQ(stopFlag, 1);
        EXPECT_TRUE(tablesEmpty()) << c.pvNode;
        const uint64_t before = searchThread.nodeCount;
        EXPECT_EQ(pvSearch(0, White, 3, 1, c.alpha, c.beta, c.pvNode, 1), 0);
        EXPECT_EQ(searchThread.nodeCount, before + 1);
    }
}

TEST_F(SearchQuiescence, FailsHardAndReturnsStaticScores) {
    // A hanging queen: the capture scores far above beta, the result is beta.
    setUp("6k1/8/8/4q3/8/8/8/4R1K1 w - - 0 1");
    EXPECT_EQ(quiescenceSearch(0, White, 1, -10, 10), 10);

    // No capture: the stand pat, even below alpha; and the static score when
    // the stand pat is skipped because alpha is more than 199 above material.
    setUp("6k1/pp6/8/8/8/8/P7/6K1 w - - 0 1");
    const int stand = staticScore(White);
    ASSERT_LE(stand + 50, -100 + 199);
    EXPECT_EQ(quiescenceSearch(0, White, 1, stand + 50, stand + 100), stand);
    EXPECT_EQ(quiescenceSearch(0, White, 1, 100, 200), stand);

    // Checkmated at ply p scores p - 32000; at ply 63 only the static score counts.
    setUp("R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1");
    searchThread.quiescenceNodeCount = 0;
    const Bitboard checkers = checkersOf(Black);
    ASSERT_NE(checkers, 0u);
    EXPECT_EQ(quiescenceSearch(checkers, Black, 10, -mateBound, mateBound), 10 - mateBound);
    EXPECT_EQ(quiescenceSearch(checkers, Black, 63, -mateBound, mateBound), staticScore(Black));
    EXPECT_EQ(quiescenceSearch(checkers, Black, 63, 5, 6), staticScore(Black));
    EXPECT_EQ(searchThread.quiescenceNodeCount, 0u);
}

// Material more than 199 above beta cuts without an evaluation.
TEST_F(SearchQuiescence, MaterialShortcutSkipsEvaluation) {
    setUp("6k1/8/8/8/8/8/8/R5K1 w - - 0 1");
    EXPECT_EQ(quiescenceSearch(0, White, 1, 200, 300), 300);
    EXPECT_EQ(evaluationCount, 0);
    quiescenceSearch(0, White, 1, 200, 301);
    EXPECT_GT(evaluationCount, 0);
}

TEST_F(SearchQuiescence, ExchangeFilterSkipsOnlyLosingCapturesByBiggerPieces) {
    struct Case {
        const char* fen;
        int searched;
    } cases[] = {
        {"6k1/8/4p3/3p4/8/8/8/3Q2K1 w - - 0 1", 0}, // queen takes a defended pawn
        {"6k1/8/8/3q4/4P3/8/8/6K1 w - - 0 1", 1},   // pawn takes queen
        {"7r/1P4k1/8/8/8/8/8/6K1 w - - 0 1", 1},    // promotion onto an attacked square
    };
    for (const Case& c : cases) {
        SetUp();
        setUp(c.fen);
        quiescenceSearch(0, White, 1, -mateBound, mateBound);
        EXPECT_EQ(searchThread.quiescenceNodeCount > 0, c.searched != 0) << c.fen;
    }
}

// Generated as b2xc3, d4xe5, Ng1xf3, Ra1xa8; picked by victim, and the swap
// of each pick puts Nxf3 ahead of bxc3 among the equal pawn captures.
TEST_F(SearchQuiescence, PicksMostValuableVictimWithSwapRule) {
    setUp("r6k/8/8/4q3/3P4/2p2p2/1P6/R5NK w - - 0 1");
    const BoardState before = BoardState::take();
    quiescenceSearch(0, White, 5, -mateBound, mateBound);
    EXPECT_TRUE(BoardState::take() == before);
    const char* expected[] = {"d4e5", "a1a8", "g1f3", "b2c3"};
    ASSERT_EQ(moveLists.plyMoveCount[5], 4);
    Move order[4];
    std::memcpy(order, moveLists.plyMoves[5], sizeof order);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(order[i], legalMove(expected[i], White)) << i;
}

TEST_F(SearchDraw, MaterialAndFiftyMoveStates) {
    struct Case {
        const char* fen;
        int state;
    } cases[] = {
        {"8/8/8/4k3/8/8/8/4K3 w - - 0 1", 3},      // bare kings
        {"8/8/8/4k3/8/2n5/8/2B1K3 w - - 3 1", 3},  // bishop against knight, h = 3
        {"8/8/8/4k3/8/2n5/8/2B1K3 w - - 4 1", 0},  // the same with h = 4
        {"8/8/8/4k3/8/8/8/1NN1K3 w - - 0 1", 0},   // two knights: three White pieces
        {"1nn1k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},   // Black's two knights
        {"8/8/8/4k3/8/8/8/R3K3 w - - 0 1", 0},     // a rook
        {"8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", 0},    // a pawn
        {"8/8/8/4k3/8/8/4P3/4K3 w - - 100 80", 2}, // fifty-move rule
        {"8/8/8/4k3/8/8/4P3/4K3 w - - 99 80", 0},
    };
    for (const Case& c : cases) {
        setUp(c.fen);
        EXPECT_EQ(repetitionState(positionKey(board.sideToMove), 1), c.state) << c.fen;
    }
}

// The scan covers indices n - 2 down to n - h, wrapping below index 0.
TEST_F(SearchDraw, RepetitionScanWindow) {
    struct Case {
        int plyIndex, halfMoves, planted, second, count, state;
    } cases[] = {
        {10, 4, 8, -1, 1, 1},    {10, 4, 9, -1, 1, 0},   {10, 4, 6, -1, 1, 1},
        {10, 4, 5, -1, 1, 0},    {2, 10, 0, -1, 1, 1},   {2, 10, 1016, -1, 1, 1},
        {2, 10, 1015, -1, 1, 0}, {40, 20, 30, -1, 2, 0}, {40, 20, 30, 22, 2, 1},
    };
    setUp("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    const uint64_t key = 0x0123456789abcdefull;
    for (const Case& c : cases) {
        std::memset(board.keyHistory, 0, sizeof board.keyHistory);
        board.keyHistory[c.planted] = key;
        if (c.second >= 0) board.keyHistory[c.second] = key;
        board.moveCounter = c.halfMoves << 10 | c.plyIndex;
        EXPECT_EQ(repetitionState(key, c.count), c.state) << c.plyIndex << " " << c.planted;
    }
}

// Below the root the draw tests come before any move: a half-move count of
// 100 is a draw unless the side to move is mated (the move that completes the
// fifty moves may mate), and bare minor pieces at h = 3 are a draw; the root
// is always searched.
TEST_F(SearchDraw, NodeDrawTestsComeFirstExceptAtTheRoot) {
    struct Case {
        const char* fen;
        int ply, result, searched;
    } cases[] = {
        {"R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 100 60", 1, 1 - mateBound, 0},
        {"R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 130 60", 3, 3 - mateBound, 0},
        {"R5k1/5pp1/8/8/8/8/5PPP/6K1 b - - 100 60", 1, 0, 0}, // in check, Kh7 escapes
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 b - - 100 60", 1, 0, 0},
        {"R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 99 60", 1, 1 - mateBound, 1},
        {"R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 100 60", 0, -mateBound, 1},
        {"8/8/8/4k3/8/2n5/8/2B1K3 w - - 3 1", 1, 0, 0},
        {"8/8/8/4k3/8/2n5/8/2B1K3 w - - 3 1", 0, 0, 1},
        {"8/8/8/4k3/8/2n5/8/2B1K3 w - - 4 1", 1, 0, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        setUp(c.fen);
        const int result = pvSearch(checkersOf(board.sideToMove), board.sideToMove, 2, c.ply,
                                    -mateBound, mateBound, 1, 0);
        if (c.result != 0) {
            EXPECT_EQ(result, c.result) << c.fen << " ply " << c.ply;
            if (!c.searched) {
                EXPECT_EQ(searchThread.nodeCount, 1u) << c.fen;
            }
        } else if (c.searched) {
            EXPECT_GT(searchThread.nodeCount, 1u) << c.fen << " ply " << c.ply;
        } else {
            EXPECT_EQ(result, 0) << c.fen;
            EXPECT_EQ(searchThread.nodeCount, 1u) << c.fen;
        }
    }
}

// 1. Nf3 Nf6 2. Ng1 Ng8 brings back the start position at ply index 4: a
// draw for a node below the root, an ordinary search at the root.
TEST_F(SearchDraw, RepetitionOfAGamePosition) {
    setUp(startFen);
    board.keyHistory[0] = positionKey(White);
    const char* line[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 4; ++i) {
        const Color side = i & 1;
        applyMove(legalMove(line[i], side), side);
        board.keyHistory[board.moveCounter & plyIndexMask] = positionKey(side ^ 1);
    }
    ASSERT_EQ(board.moveCounter, 4 << 10 | 4);
    EXPECT_EQ(pvSearch(0, White, 3, 1, -mateBound, mateBound, 1, 0), 0);
    EXPECT_EQ(searchThread.nodeCount, 1u);
    board.sideToMove = White;
    searchRoot(2);
    EXPECT_GT(searchThread.nodeCount, 1u);
    EXPECT_GT(searchThread.principalLineLength[0], 0);
}

// Tried null move: beta comes back and no move was stored for the node.
TEST_F(SearchNode, NullMoveConditions) {
    struct Case {
        const char* fen;
        int depth, pvNode, nullAllowed, upperAbove, nullTried;
    } cases[] = {
        {rookAndQueen, 2, 0, 1, 0, 1},
        {rookAndQueen, 3, 0, 1, 0, 1},
        {rookAndQueen, 1, 0, 1, 0, 0},
        {rookAndQueen, 2, 1, 1, 0, 0},
        {rookAndQueen, 2, 0, 0, 0, 0},
        {rookAndQueen, 2, 0, 1, 1, 0},
        {"7k/6r1/8/8/8/8/8/R2Q2K1 w - - 0 1", 2, 0, 1, 0, 0},  // in check
        {"6k1/8/8/8/8/8/8/3Q2K1 w - - 0 1", 2, 0, 1, 0, 0},    // king and queen only
        {"6k1/8/8/8/3b4/8/5R2/Q5K1 w - - 0 1", 2, 0, 1, 0, 0}, // the rook is pinned
    };
    for (const Case& c : cases) {
        SetUp();
        setUp(c.fen);
        if (c.upperAbove) storeScore(scoreKey(White, c.depth), 500, 1);
        const uint64_t key = positionKey(White);
        EXPECT_EQ(pvSearch(checkersOf(White), White, c.depth, 1, 0, 1, c.pvNode, c.nullAllowed), 1)
            << c.fen;
        EXPECT_EQ(probeMove(key) == 0, c.nullTried != 0) << c.fen << " depth " << c.depth;
    }
}

// With 1450 material the margin to beta sizes the reduction: at depth 6 a
// margin of 148 reduces by 4, one of 149 by 5; the null-move child leaves its
// bound at the depth it was searched to.
TEST_F(SearchNode, NullMoveReductionFollowsMargin) {
    struct Case {
        int beta, childDepth, otherDepth;
    } cases[] = {{1302, 2, 1}, {1301, 1, 2}};
    for (const Case& c : cases) {
        SetUp();
        setUp(rookAndQueen);
        ASSERT_EQ(board.materialBalance, 1450);
        EXPECT_EQ(pvSearch(0, White, 6, 1, c.beta - 1, c.beta, 0, 1), c.beta);
        EXPECT_EQ(probeMove(positionKey(White)), 0u);
        int score = 0, upper = 0;
        EXPECT_EQ(probeScore(scoreKey(Black, c.childDepth), score, upper), 1) << c.beta;
        EXPECT_EQ(probeScore(scoreKey(Black, c.otherDepth), score, upper), 0) << c.beta;
    }
}

// The null move passes the turn as a move would: the en-passant square goes,
// the ply index wraps within its 10 bits (at 1023 without carrying into the
// half-move count) and the half-move count rises by one. The null-move child
// is the last to make moves one ply up, so that history entry shows its state.
TEST_F(SearchNode, NullMoveChildSeesTheCountersAndFlagsOfAMove) {
    const char* fens[] = {
        "6k1/8/8/3pP3/8/8/8/R2Q2K1 w - d6 7 30",
        "r2q2k1/8/8/8/8/8/8/6K1 b - - 0 512",
        "r2q2k1/8/8/8/8/8/8/6K1 b - - 40 512",
    };
    for (const char* fen : fens) {
        SetUp();
        setUp(fen);
        const Color side = board.sideToMove;
        const int counter = board.moveCounter, flags = board.positionFlags;
        EXPECT_EQ(pvSearch(0, side, 6, 1, 1301, 1302, 0, 1), 1302) << fen;
        EXPECT_EQ(probeMove(positionKey(side)), 0u) << fen;
        const HistoryEntry child = board.gameHistory[(counter + 1) & plyIndexMask];
        EXPECT_EQ(historyCounter(child), nextMoveCounter(counter)) << fen;
        EXPECT_EQ(historyFlags(child), flags & castlingRights) << fen;
    }
}

// Internal iterative deepening leaves a bound at depth - 3 for the node.
TEST_F(SearchNode, IidRunsBelowTheRootWithoutHashMoveFromDepthFour) {
    struct Case {
        int ply, depth, plantHash, iid;
    } cases[] = {{1, 4, 0, 1}, {1, 5, 0, 1}, {1, 4, 1, 0}, {0, 4, 0, 0}};
    for (const Case& c : cases) {
        SetUp();
        setUp(middlegame);
        if (c.plantHash) storeMove(positionKey(White), legalMove("d2d3", White));
        pvSearch(0, White, c.depth, c.ply, 0, 1, 0, 0);
        int score = 0, upper = 0;
        EXPECT_EQ(probeScore(scoreKey(White, c.depth - 3), score, upper), c.iid)
            << c.ply << " " << c.depth << " " << c.plantHash;
    }
}

// In check the captures of every kind come first, by victim, though the
// generator writes the king's quiet steps before them.
TEST_F(SearchOrder, InCheckCapturesComeBeforeQuietEvasions) {
    setUp("6k1/8/8/8/4r3/2N5/8/3nK3 w - - 0 1");
    const BoardState before = BoardState::take();
    searchRoot(1);
    EXPECT_TRUE(BoardState::take() == before);
    ASSERT_GE(moveLists.plyMoveCount[0], 4);
    Move order[256];
    const int count = moveLists.plyMoveCount[0];
    std::memcpy(order, moveLists.plyMoves[0], sizeof(Move) * count);
    EXPECT_EQ(order[0], legalMove("c3e4", White));
    EXPECT_EQ(order[1], legalMove("e1d1", White));
    for (int i = 2; i < count; ++i) EXPECT_EQ(moveCaptured(order[i]), noPiece) << i;
}

TEST_F(SearchOrder, KillerFirstThenHistoryAmongQuietMoves) {
    setUp(startFen);
    const Move killer = legalMove("g1h3", White);
    searchThread.killerMoves[0] = killer;
    searchThread.historyScores[historySlot(legalMove("b1c3", White))] = 50;
    searchThread.historyScores[historySlot(legalMove("e2e4", White))] = 30;
    searchThread.historyScores[historySlot(killer)] = 1;
    searchRoot(1);
    ASSERT_EQ(moveLists.plyMoveCount[0], 20);
    const Move first = moveLists.plyMoves[0][0], second = moveLists.plyMoves[0][1],
               third = moveLists.plyMoves[0][2];
    EXPECT_EQ(first, killer);
    EXPECT_EQ(second, legalMove("b1c3", White));
    EXPECT_EQ(third, legalMove("e2e4", White));
}

// At depth 1 from the start position, in a window that no move reaches, every
// move is one counted child: 21 nodes, whatever supplies the hash move, and a
// planted move that does not fit is never played.
TEST_F(SearchOrder, HashMoveIsSearchedOnceAndOnlyIfItFits) {
    setUp(startFen);
    const Move bogus[] = {
        makeMove(sq("e3"), sq("e4"), pawn, White),                 // no piece there
        makeMove(sq("e2"), sq("e4"), pawn, Black),                 // wrong colour
        makeMove(sq("e2"), sq("e4"), knight, White),               // wrong kind
        makeMove(sq("g1"), sq("f3"), knight, White, pawn),         // nothing to capture
        makeMove(sq("f1"), sq("c4"), bishop, White),               // blocked
        makeMove(sq("e1"), sq("g1"), king, White),                 // castling through pieces
        makeMove(sq("d1"), sq("d8"), queen, White, queen),         // through the pawns
        makeMove(sq("e2"), sq("e4"), pawn, White, noPiece, queen), // promotion field
    };
    struct Case {
        int ply;
        Move hash;
    };
    std::vector<Case> cases = {
        {0, 0}, {0, legalMove("e2e4", White)}, {1, legalMove("e2e4", White)}};
    for (Move m : bogus) cases.push_back({1, m});
    for (const Case& c : cases) {
        SetUp();
        setUp(startFen);
        if (c.ply == 0)
            searchThread.principalLine[0][0] = c.hash;
        else
            storeMove(positionKey(White), c.hash);
        const BoardState before = BoardState::take();
        EXPECT_EQ(pvSearch(0, White, 1, c.ply, 1000, 1001, 0, 0), 1000);
        EXPECT_EQ(searchThread.nodeCount, 21u) << std::hex << c.hash;
        EXPECT_TRUE(BoardState::take() == before) << std::hex << c.hash;
    }
}

TEST_F(SearchOrder, HashMoveFitsOnlyLegalMoves) {
    struct Case {
        const char* fen;
        Move move;
        int fits;
    } cases[] = {
        // Castling: legal, through an attacked square, without the right, in check.
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", makeMove(4, 6, king, White), 1},
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", makeMove(4, 6, king, White), 0},
        {"4kr2/8/8/8/8/8/8/4K2R w K - 0 1", makeMove(4, 6, king, White), 0},
        {"4k3/4r3/8/8/8/8/8/4K2R w K - 0 1", makeMove(4, 6, king, White), 0},
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", makeMove(60, 58, king, Black), 1},
        // A pinned knight, a king stepping into check, a pawn push into a piece.
        {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", makeMove(sq("e2"), sq("c3"), knight, White), 0},
        {"4k3/3r4/8/8/8/8/8/4K3 w - - 0 1", makeMove(sq("e1"), sq("d1"), king, White), 0},
        {"4k3/3r4/8/8/8/8/8/4K3 w - - 0 1", makeMove(sq("e1"), sq("f1"), king, White), 1},
        {"4k3/8/8/8/8/4p3/4P3/4K3 w - - 0 1", makeMove(sq("e2"), sq("e3"), pawn, White), 0},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", makeMove(sq("e2"), sq("e4"), pawn, White), 1},
        {"4k3/8/8/8/4p3/8/4P3/4K3 w - - 0 1", makeMove(sq("e2"), sq("e4"), pawn, White), 0},
        // En passant: legal, and exposing the king along the rank.
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
         makeMove(sq("e5"), sq("d6"), pawn, White, enPassantPawn), 1},
        {"4k3/8/8/r2pP2K/8/8/8/8 w - d6 0 1",
         makeMove(sq("e5"), sq("d6"), pawn, White, enPassantPawn), 0},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1",
         makeMove(sq("e5"), sq("d6"), pawn, White, enPassantPawn), 0},
        // Promotions: a capture with the right victim, a wrong victim, no promotion.
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1",
         makeMove(sq("b7"), sq("a8"), pawn, White, rook, knight), 1},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1",
         makeMove(sq("b7"), sq("a8"), pawn, White, queen, knight), 0},
        {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", makeMove(sq("b7"), sq("b8"), pawn, White), 0},
        // A king is never captured.
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", makeMove(sq("h1"), sq("h8"), rook, White), 1},
        {"7k/8/8/8/8/8/8/4K2R b - - 0 1", makeMove(sq("h8"), sq("h1"), king, Black, rook), 0},
    };
    for (const Case& c : cases) {
        setUp(c.fen);
        const BoardState before = BoardState::take();
        EXPECT_EQ(hashMoveFits(c.move, board.sideToMove, checkersOf(board.sideToMove)), c.fits)
            << c.fen << " " << std::hex << c.move;
        EXPECT_TRUE(BoardState::take() == before) << c.fen;
    }
}

// Only a cut-off by a move that captures nothing feeds the killer and the
// history; here only a mate reaches beta.
TEST_F(SearchOrder, OnlyQuietCutoffsFeedKillersAndHistory) {
    struct Case {
        const char* fen;
        const char* cutter;
        int quiet;
    } cases[] = {{backRankMate, "a1a8", 1}, {"r5k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "a1a8", 0}};
    const Move sentinel = makeMove(sq("a2"), sq("a3"), pawn, White);
    for (const Case& c : cases) {
        SetUp();
        setUp(c.fen);
        searchThread.killerMoves[2] = sentinel;
        const Move cutter = legalMove(c.cutter, White);
        EXPECT_EQ(pvSearch(0, White, 1, 2, 30000, 30001, 0, 1), 30001);
        EXPECT_EQ(searchThread.killerMoves[2], c.quiet ? cutter : sentinel) << c.fen;
        int64_t total = 0;
        for (int64_t h : searchThread.historyScores) total += h;
        EXPECT_EQ(total, c.quiet) << c.fen;
        EXPECT_EQ(searchThread.historyScores[historySlot(cutter)], c.quiet) << c.fen;
    }
}

// The first root move sets the flag when it scores more than 40 below the
// last iteration; a root move that comes back within 19 of it clears it.
TEST_F(SearchOrder, ScoreDropFlagAtTheRoot) {
    struct Case {
        const char* first;
        int iteration, previous, flag;
    } cases[] = {
        {"a1a8", 2, 31999 + 40, 0}, {"a1a8", 2, 31999 + 41, 1}, {"a1a2", 2, 31999 + 19, 0},
        {"a1a2", 2, 31999 + 20, 1}, {"a1a2", 1, 31999 + 99, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        setUp(backRankMate);
        searchThread.principalLine[0][0] = legalMove(c.first, White);
        searchThread.iterationDepth = c.iteration;
        searchThread.iterationScore[c.iteration - 1] = c.previous;
        EXPECT_EQ(pvSearch(0, White, 1, 0, -mateBound, mateBound, 1, 0), 31999);
        EXPECT_EQ(searchThread.scoreDropFlag, c.flag) << c.first << " " << c.previous;
    }
}

TEST_F(SearchMate, FindsMatesAtTheDepthsThatReachThem) {
    struct Case {
        const char* fen;
        int moves;
        const char* first;
    } cases[] = {
        {backRankMate, 1, "a1a8"},
        // The move that completes the fifty moves mates; so does one after them.
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 99 80", 1, "a1a8"},
        {"k7/8/1K6/8/8/8/8/6Q1 w - - 99 1", 1, "g1g8"},
        {"k7/8/1K6/8/8/8/8/6Q1 w - - 100 1", 1, "g1g8"},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", 1, "h5f7"},
        {"3r2k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", 2, "e2e8"},
        {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", 2, nullptr},
        {"2rr2k1/5ppp/8/8/8/4Q3/4RPPP/4R1K1 w - - 0 1", 3, nullptr},
        {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", 3, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        setUp(c.fen);
        const BoardState before = BoardState::take();
        const int plies = 2 * c.moves - 1;
        EXPECT_EQ(searchRoot(plies), mateBound - plies) << c.fen;
        EXPECT_TRUE(BoardState::take() == before) << c.fen;
        EXPECT_GE(searchThread.principalLineLength[0], 1);
        if (c.first) {
            EXPECT_EQ(searchThread.principalLine[0][0], legalMove(c.first, board.sideToMove))
                << c.fen;
        }
    }
}

// A root move that mates at once ends the node with its line and no score entry.
TEST_F(SearchMate, MateAtOnceLeavesLineAndNoScoreEntry) {
    setUp(backRankMate);
    EXPECT_EQ(searchRoot(1), 31999);
    EXPECT_EQ(searchThread.principalLineLength[0], 1);
    EXPECT_EQ(searchThread.principalLine[0][0], legalMove("a1a8", White));
    int score = 0, upper = 0;
    EXPECT_EQ(probeScore(scoreKey(White, 1), score, upper), 0);
}

// Through the engine: a mate given by the move that completes the fifty moves,
// or by one after them, is played and shown as mate in one, never as a draw.
TEST(SearchBinary, MateOnTheFiftiethMoveIsPlayedAsMate) {
    struct Case {
        const char* fen;
        const char* move;
    } cases[] = {
        {"k7/8/1K6/8/8/8/8/6Q1 w - - 99 1", "g1g8"},
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 99 80", "a1a8"},
        {"k7/8/1K6/8/8/8/8/6Q1 w - - 100 1", "g1g8"},
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 150 80", "a1a8"},
    };
    for (const Case& c : cases) {
        enginetest::WorkDir dir;
        enginetest::EngineProcess engine({}, dir.path());
        engine.send("uci\nposition fen " + std::string(c.fen) + "\ngo depth 5\n");
        EXPECT_TRUE(engine.waitFor("bestmove", 60000)) << c.fen;
        engine.send("quit\n");
        const std::vector<std::string> lines = enginetest::splitLines(engine.finish().out);
        ASSERT_FALSE(lines.empty()) << c.fen;
        EXPECT_EQ(lines.back(), "bestmove " + std::string(c.move)) << c.fen;
        for (const std::string& line : lines) {
            if (line.find(" score ") != std::string::npos) {
                EXPECT_NE(line.find(" score mate 1 "), std::string::npos) << c.fen << ": " << line;
            }
        }
    }
}

} // namespace
