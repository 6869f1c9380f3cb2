#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "search/search.h"

// The legal moves of the root position, kept apart from plyMoves[0], which the
// root search reuses: they vouch for a book move and for the move played.
static Move rootMoves[maxMoves];
static int rootMoveCount;

static void generateRootMoves(Bitboard checkers, Color side) {
    genMoves(checkers, side, 0, 1, 1);
    rootMoveCount = plyMoveCount[0];
    std::memcpy(rootMoves, plyMoves[0], rootMoveCount * sizeof rootMoves[0]);
}

static int isRootMove(Move m) {
    for (int i = 0; i < rootMoveCount; ++i)
        if (rootMoves[i] == m) return 1;
    return 0;
}

// Leaves the ponder search that was not confirmed: the expected reply goes
// back off the board. 1 when the engine is not to move afterwards, else 0.
static int abandonPonder() {
    ponderActive = 0;
    takeBack();
    ponderMove = 0;
    return engineSide != sideToMove ? 1 : 0;
}

void computeTimeLimits(int timeCentis, int plyIndex, uint64_t& soft, uint64_t& hard) {
    int64_t left = timeCentis > 0 ? timeCentis : 0;
    int64_t movesLeft = defaultMovesLeft;
    if (movesPerControl > 0) movesLeft = movesPerControl + 1 - ((plyIndex / 2) % movesPerControl);
    int64_t softMillis = (10 * left) / movesLeft + 1000 * int64_t{incrementSeconds};
    soft = static_cast<uint64_t>(softMillis > 0 ? softMillis : 0);
    hard = static_cast<uint64_t>((incrementSeconds != 0 ? 3 : 2) * left);
    if (fixedMoveSeconds > 0) soft = hard = 1000 * static_cast<uint64_t>(fixedMoveSeconds);
}

int thinkAndPlay(int depthLimit, int timeCentis) {
    Color side = sideToMove;
    const Bitboard checkers = checkersOf(side);

    iterationScore[0] = 0;
    iterationDepth = 0;
    stopFlag = 0;
    evaluationCount = 0;
    nodeCount = 0;
    quiescenceNodeCount = 0;
    int elapsed = 0;

    const int n = plyIndex();
    computeTimeLimits(timeCentis, n, softTimeLimit, hardTimeLimit);
    searchStartTime = currentMillis();
    srand(static_cast<unsigned>(searchStartTime));

    // A side with no legal move announces the result instead of a move and the
    // engine stops playing this game.
    generateRootMoves(checkers, side);
    if (rootMoveCount == 0) {
        if (ponderMove != 0) return abandonPonder();
        engineSide = noSide;
        return noMoveResult(side, checkers);
    }

    int limit = depthLimit < 1 ? 1 : depthLimit > deepestPly ? deepestPly : depthLimit;
    const Move bookMove = bookEnabled ? pickBookMove(side, n, rootMoves, rootMoveCount) : 0;
    if (bookMove != 0) {
        principalLine[0][0] = bookMove;
    } else {
        int d = 1;
        for (; d <= limit; ++d) {
            iterationDepth = d;
            scoreDropFlag = 0;
            iterationScore[d] = pvSearch(checkers, side, d, 0, -mateBound, mateBound, 1, 0);
            elapsed = static_cast<int>(currentMillis() - searchStartTime);
            if (stopFlag && principalLineLength[0] == 0) {
                iterationDepth = d - 1;
                break;
            }
            if (postOutput && principalLineLength[0] > 0) {
                printf("%2d %5d %6d %9lu  ", d, iterationScore[d], elapsed / 10,
                       static_cast<unsigned long>(quiescenceNodeCount + nodeCount));
                printPrincipalLine();
                putchar('\n');
            }
            if (!ponderActive && (d >= mateBound - iterationScore[d] ||
                                  static_cast<uint64_t>(elapsed) > softTimeLimit / 2))
                break;
            if (stopFlag) break;
        }
        if (d > limit) iterationDepth = limit + 1;
    }

    Move p = ponderMove;
    ponderActive = 0;
    if (p != 0) return abandonPonder();

    // No iteration finished a root move (stopped at once): the line may still
    // hold a move of an earlier position, so fall back to a legal one.
    if (!isRootMove(principalLine[0][0])) principalLine[0][0] = rootMoves[0];

    printf("move ");
    printMove(principalLine[0][0]);
    putchar('\n');
    if (postOutput) {
        int shown = iterationDepth < limit ? iterationDepth : limit;
        uint64_t total = nodeCount + quiescenceNodeCount;
        printf("\nkibitz W: %d Nodes: %lu QNodes: %lu Evals: %d cs: %d knps: %lu\n",
               iterationScore[shown], static_cast<unsigned long>(nodeCount),
               static_cast<unsigned long>(quiescenceNodeCount), evaluationCount, elapsed / 10,
               static_cast<unsigned long>(total / (static_cast<uint64_t>(elapsed) + 1)));
    }
    return playGameMove(principalLine[0][0]);
}
