// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "search/search.h"
#include "search/strong.h"

// The legal moves of the root position, kept apart from plyMoves[0], which the
// root search reuses: they vouch for a book move and for the move played.
static Move rootMoves[maxMoves];
static int rootMoveCount;

static void generateRootMoves(Bitboard checkers, Color side) {
    genMoves(checkers, side, 0, 1, 1);
    rootMoveCount = moveLists.plyMoveCount[0];
    std::memcpy(rootMoves, moveLists.plyMoves[0], rootMoveCount * sizeof rootMoves[0]);
}

// A move from the book file becomes the whole line, so that no reply of an
// earlier search is pondered on after it.
static void keepBookMove(Move m) {
    searchThread.principalLine[0][0] = m;
    searchThread.principalLine[0][1] = 0;
    searchThread.principalLineLength[0] = 1;
}

static int isRootMove(Move m) {
    for (int i = 0; i < rootMoveCount; ++i)
        if (rootMoves[i] == m) return 1;
    return 0;
}

// A line as the UCI report shows it: the iteration it comes from, its
// selective depth, score and moves.
struct ReportedLine {
    int depth;
    int selectiveDepth;
    int score;
    int length;
    Move moves[maxPly];
};
// The lines of the iteration in progress (or just ended), and those of the
// last iteration that ran to its end.
static ReportedLine iterationLines[maxMultiPV];
static int iterationLineCount;
static ReportedLine finishedLines[maxMultiPV];
static int finishedLineCount;
// Milliseconds into the search of the last line with depth and nodes, and of
// the last currmove line, and the root move that line showed.
static int64_t lastInfoMillis;
static int64_t lastMoveMillis;
static Move reportedRootMove;
constexpr int64_t progressDelay = 1000;      // no progress lines before this
constexpr int64_t progressInterval = 1000;   // between lines with depth and nodes
constexpr int64_t currentMoveInterval = 500; // between currmove lines

// Whether the root of the search running is in the endgame tables, and the
// score they give it.
static int rootInTables;
static int rootTableScore;

// The score to report for a search score: the tables' score at a root in the
// tables, unless the search found a mate.
static int reportedScore(int score) {
    constexpr int mateScores = mateBound - maxPly;
    if (!rootInTables || score >= mateScores || score <= -mateScores) return score;
    return rootTableScore;
}

// At a root in the tables, the root skips every move that does not keep the
// tables' value or make the most progress (unless that leaves nothing of the
// moves allowed so far).
static void keepTableMoves(Color side) {
    rootInTables = 0;
    if (tablebasePieces == 0) return;
    unsigned char kept[maxMoves];
    int score = 0;
    if (!probeTablebaseRoot(side, rootMoves, rootMoveCount, kept, score)) return;
    const int before = searchThread.rootSkippedCount;
    int left = 0;
    for (int i = 0; i < rootMoveCount; ++i) {
        if (rootMoveSkipped(rootMoves[i])) continue;
        if (kept[i])
            ++left;
        else
            searchThread.rootSkipped[searchThread.rootSkippedCount++] = rootMoves[i];
    }
    if (left == 0) {
        searchThread.rootSkippedCount = before;
        return;
    }
    rootInTables = 1;
    rootTableScore = score;
}

// The first root move that the root does not skip.
static Move firstAllowedMove() {
    for (int i = 0; i < rootMoveCount; ++i)
        if (!rootMoveSkipped(rootMoves[i])) return rootMoves[i];
    return rootMoves[0];
}

// Leaves the ponder search that was not confirmed: the expected reply goes
// back off the board. 1 when the engine is not to move afterwards, else 0.
static int abandonPonder() {
    ponderActive = 0;
    takeBack();
    ponderMove = 0;
    return engineSide != board.sideToMove ? 1 : 0;
}

void clockLimits(int64_t leftMillis, int64_t movesLeft, int64_t incrementMillis, uint64_t& soft,
                 uint64_t& hard) {
    assert(movesLeft > 0);
    const int64_t left = leftMillis > 0 ? leftMillis : 0;
    const int64_t softMillis = left / movesLeft + incrementMillis;
    soft = static_cast<uint64_t>(softMillis > 0 ? softMillis : 0);
    hard = static_cast<uint64_t>((incrementMillis != 0 ? 3 : 2) * left / 10);
}

void computeTimeLimits(int timeCentis, int plyIndex, uint64_t& soft, uint64_t& hard) {
    int64_t movesLeft = defaultMovesLeft;
    if (movesPerControl > 0)
        movesLeft = int64_t{movesPerControl} + 1 - ((plyIndex / 2) % movesPerControl);
    clockLimits(10 * int64_t{timeCentis}, movesLeft, 1000 * int64_t{incrementSeconds}, soft, hard);
    if (fixedMoveSeconds > 0)
        soft = hard = 1000 * static_cast<uint64_t>(fixedMoveSeconds) - fixedTimeMargin;
}

// Search counters and the stop flag, cleared for a new search.
static void resetSearch() {
    waitForHelpers();
    clockPollMask = threadCount > 1 ? threadedClockPollInterval - 1 : clockPollInterval - 1;
    searchThread.iterationScore[0] = 0;
    searchThread.iterationDepth = 0;
    stopFlag = 0;
    evaluationCount = 0;
    searchThread.nodeCount = 0;
    searchThread.quiescenceNodeCount = 0;
    clearHelperCounts();
    iterationLineCount = finishedLineCount = 0;
    lastInfoMillis = lastMoveMillis = 0;
    currentRootMove = reportedRootMove = 0;
    currentRootMoveNumber = 0;
    tablebaseHits = 0;
    rootInTables = 0;
}

static int clampDepth(int depthLimit) {
    return depthLimit < 1 ? 1 : depthLimit > deepestPly ? deepestPly : depthLimit;
}

static void keepLine(int k, int score, int d) {
    ReportedLine& line = iterationLines[k];
    line.depth = d;
    line.selectiveDepth = searchThread.selectiveDepth > d ? searchThread.selectiveDepth : d;
    line.score = score;
    line.length = searchThread.principalLineLength[0];
    for (int i = 0; i < line.length; ++i) line.moves[i] = searchThread.principalLine[0][i];
}

// The best line of the last finished iteration back at the root.
static void restoreFinishedLine() {
    const ReportedLine& line = finishedLines[0];
    for (int i = 0; i < line.length; ++i) searchThread.principalLine[0][i] = line.moves[i];
    searchThread.principalLineLength[0] = line.length;
}

// Root moves the search may play: the legal ones outside searchmoves' skips.
static int allowedRootMoves() { return rootMoveCount - searchThread.rootSkippedCount; }

// Puts the first count lines of the iteration in order of score, best first;
// lines of equal score keep the order they were found in. A later line can
// score above an earlier one, which was searched with it among the moves.
static void orderLinesBestFirst(int count) {
    std::stable_sort(
        iterationLines, iterationLines + count,
        [](const ReportedLine& a, const ReportedLine& b) { return a.score > b.score; });
}

// After the first line of iteration d, the next best root moves one by one,
// each searched with the lines found before it skipped. The lines searched to
// their end are then ordered best first (a line cut short by a stop stays
// behind them); the best becomes principalLine[0] and the iteration's score.
// Returns the number of lines found.
static int searchFurtherLines(Bitboard checkers, Color side, int d) {
    int wanted = searchLimits.multiPV;
    if (wanted > allowedRootMoves()) wanted = allowedRootMoves();
    const int skippedBefore = searchThread.rootSkippedCount;
    const int dropFlag = searchThread.scoreDropFlag;
    int lines = 1;
    int finished = stopFlag ? 0 : 1;
    while (lines < wanted && !stopFlag) {
        searchThread.rootSkipped[searchThread.rootSkippedCount++] =
            iterationLines[lines - 1].moves[0];
        const int score = pvSearch(checkers, side, d, 0, -mateBound, mateBound, 1, 0);
        if (searchThread.principalLineLength[0] == 0) break;
        keepLine(lines++, score, d);
        if (!stopFlag) finished = lines;
    }
    searchThread.rootSkippedCount = skippedBefore;
    searchThread.scoreDropFlag = dropFlag;
    orderLinesBestFirst(finished);
    const ReportedLine& first = iterationLines[0];
    searchThread.iterationScore[d] = first.score;
    searchThread.principalLineLength[0] = first.length;
    for (int i = 0; i < first.length; ++i) searchThread.principalLine[0][i] = first.moves[i];
    return lines;
}

// The UCI form of a score: "cp X", or "mate N" in moves, negative when the
// side to move is being mated.
static void printUciScore(int score) {
    constexpr int mateScores = mateBound - maxPly;
    if (score >= mateScores)
        printf("mate %d", (mateBound - score + 1) / 2);
    else if (score <= -mateScores)
        printf("mate %d", -(mateBound + score) / 2);
    else
        printf("cp %d", score);
}

// " tbhits N" while tables are loaded, else nothing.
static void printTablebaseHits() {
    if (tablebasePieces != 0)
        printf(" tbhits %llu", static_cast<unsigned long long>(tablebaseHits.load()));
}

// One info line for each of count lines, numbered from 1, with the nodes and
// time of now.
static void printUciLines(const ReportedLine* const* lines, int count, int64_t elapsed) {
    const uint64_t total = searchedNodes();
    const uint64_t nps = total * 1000 / (static_cast<uint64_t>(elapsed) + 1);
    const int hashFull = hashFullPermille();
    for (int k = 0; k < count; ++k) {
        const ReportedLine& line = *lines[k];
        printf("info depth %d seldepth %d multipv %d score ", line.depth, line.selectiveDepth,
               k + 1);
        printUciScore(reportedScore(line.score));
        printf(" nodes %llu nps %llu hashfull %d", static_cast<unsigned long long>(total),
               static_cast<unsigned long long>(nps), hashFull);
        printTablebaseHits();
        printf(" time %lld pv", static_cast<long long>(elapsed));
        for (int i = 0; i < line.length; ++i) {
            putchar(' ');
            printMove(line.moves[i]);
        }
        putchar('\n');
    }
    lastInfoMillis = elapsed;
}

static void printUciIteration(int64_t elapsed) {
    const ReportedLine* lines[maxMultiPV];
    for (int k = 0; k < iterationLineCount; ++k) lines[k] = &iterationLines[k];
    printUciLines(lines, iterationLineCount, elapsed);
}

// The newest value of each line, at most wanted of them: the lines of the
// iteration in progress, then those of the last finished one whose first move
// is not among them. Returns how many were put into lines.
static int latestLines(const ReportedLine** lines, int wanted) {
    int count = 0;
    for (int k = 0; k < iterationLineCount && count < wanted; ++k)
        lines[count++] = &iterationLines[k];
    for (int k = 0; k < finishedLineCount && count < wanted; ++k) {
        int shown = 0;
        for (int j = 0; j < count; ++j) shown |= lines[j]->moves[0] == finishedLines[k].moves[0];
        if (!shown) lines[count++] = &finishedLines[k];
    }
    return count;
}

// At the end of a stopped search, every line once more, best first: those of
// the unfinished iteration, then those of the last finished one whose first
// move is not among them, up to the number of lines asked for.
static void printFinalUciLines() {
    int wanted = searchLimits.multiPV;
    if (wanted > allowedRootMoves()) wanted = allowedRootMoves();
    const ReportedLine* lines[maxMultiPV];
    const int count = latestLines(lines, wanted);
    printUciLines(lines, count, currentMillis() - searchStartTime);
}

// A currmove line for the root move being searched, when it is not the one
// shown last and the last such line is old enough.
static void reportCurrentMove(int64_t elapsed) {
    if (currentRootMove == reportedRootMove || elapsed - lastMoveMillis < currentMoveInterval)
        return;
    printf("info currmove ");
    printMove(currentRootMove);
    printf(" currmovenumber %d\n", currentRootMoveNumber);
    reportedRootMove = currentRootMove;
    lastMoveMillis = elapsed;
}

void noteRootMove(Move move, int number) {
    currentRootMove = move;
    currentRootMoveNumber = number;
    if (!uciOutput) return;
    const int64_t elapsed = currentMillis() - searchStartTime;
    if (elapsed >= progressDelay) reportCurrentMove(elapsed);
}

void reportProgress() {
    const int64_t elapsed = currentMillis() - searchStartTime;
    // A ponder hit starts the clock again.
    if (elapsed < lastInfoMillis) lastInfoMillis = lastMoveMillis = elapsed;
    if (elapsed < progressDelay) return;
    reportCurrentMove(elapsed);
    if (elapsed - lastInfoMillis < progressInterval) return;
    const uint64_t total = searchedNodes();
    const int d = searchThread.iterationDepth;
    printf("info depth %d seldepth %d nodes %llu nps %llu hashfull %d", d,
           searchThread.selectiveDepth > d ? searchThread.selectiveDepth : d,
           static_cast<unsigned long long>(total),
           static_cast<unsigned long long>(total * 1000 / (static_cast<uint64_t>(elapsed) + 1)),
           hashFullPermille());
    printTablebaseHits();
    printf(" time %lld\n", static_cast<long long>(elapsed));
    lastInfoMillis = elapsed;
}

// The score of a thinking line: as searched, or with xboardMateScores a mate
// in N moves as 100000 + N, and being mated in N as -100000 - N.
static int thinkingScore(int score) {
    constexpr int mateScores = mateBound - maxPly;
    if (!xboardMateScores) return score;
    if (score >= mateScores) return 100000 + (mateBound - score + 1) / 2;
    if (score <= -mateScores) return -100000 - (mateBound + score) / 2;
    return score;
}

// The columns of a thinking line before its moves: depth, score, centiseconds
// and nodes.
static void printThinkingColumns(int d, int score, int64_t elapsed) {
    printf("%2d %5d %6lld %9lu  ", d, thinkingScore(reportedScore(score)),
           static_cast<long long>(elapsed / 10), static_cast<unsigned long>(searchedNodes()));
}

// The thinking lines of iteration d with several lines asked for: one per
// line found, each in the columns of the single thinking line, the best last.
// xboard lists the lines of a depth by score whatever their order, and its
// status bar shows the line that came last.
static void printThinkingLines(int d, int64_t elapsed) {
    const int count =
        iterationLineCount < thinkingLineCount ? iterationLineCount : thinkingLineCount;
    for (int k = count - 1; k >= 0; --k) {
        const ReportedLine& line = iterationLines[k];
        printThinkingColumns(d, line.score, elapsed);
        for (int i = 0; i < line.length; ++i) {
            printMove(line.moves[i]);
            putchar(' ');
        }
        putchar('\n');
    }
}

// The root search of iteration d. The full-strength search looks from
// aspirationDepth on within a window around the last iteration's score,
// widened on the side that fails, and at last to the full width.
static int searchIteration(Bitboard checkers, Color side, int d) {
    const int previous = searchThread.iterationScore[d - 1];
    if (!strongSearch || d < aspirationDepth || previous >= plyRelativeScores ||
        previous <= -plyRelativeScores)
        return pvSearch(checkers, side, d, 0, -mateBound, mateBound, 1, 0);
    int delta = aspirationWindow;
    int alpha = previous - delta;
    int beta = previous + delta;
    for (;;) {
        const int score = pvSearch(checkers, side, d, 0, alpha, beta, 1, 0);
        if (stopFlag || (score > alpha && score < beta)) return score;
        delta += delta;
        if (score <= alpha) {
            beta = (alpha + beta) / 2;
            alpha = score - delta;
        } else {
            beta = score + delta;
        }
        if (delta > aspirationLimit) alpha = -mateBound, beta = mateBound;
        if (alpha < -mateBound) alpha = -mateBound;
        if (beta > mateBound) beta = mateBound;
    }
}

// The full-strength search's time: the soft limit as the clock gave it,
// lengthened while the best move has just changed and less so as it stays
// the same from iteration to iteration.
static void scaleSoftLimit(uint64_t givenSoft, int stableIterations) {
    constexpr int percent[] = {200, 160, 130, 115, 100};
    const int k = stableIterations < 4 ? stableIterations : 4;
    const uint64_t scaled = givenSoft * percent[k] / 100;
    softTimeLimit = scaled < hardTimeLimit ? scaled : hardTimeLimit;
}

// Iterative deepening from depth 1 to limit, with a thinking line (or info
// lines) after each iteration that completed a root move; for UCI a stopped
// search reports its lines once more at its end. Returns the elapsed
// milliseconds after the last iteration.
static int64_t deepen(Bitboard checkers, Color side, int limit) {
    int64_t elapsed = 0;
    int d = 1;
    matchHashTablesToStyle();
    const uint64_t givenSoft = softTimeLimit;
    const bool scaleTime =
        strongSearch && !searchLimits.wholeMoveTime && givenSoft < hardTimeLimit && !ponderActive;
    Move lastBest = 0;
    int stableIterations = 0;
    startHelpers(checkers, side);
    for (; d <= limit; ++d) {
        searchThread.iterationDepth = d;
        searchThread.scoreDropFlag = 0;
        searchThread.selectiveDepth = 0;
        iterationLineCount = 0;
        searchThread.iterationScore[d] = searchIteration(checkers, side, d);
        if (searchThread.principalLineLength[0] > 0) {
            keepLine(0, searchThread.iterationScore[d], d);
            iterationLineCount = 1;
            if (searchLimits.multiPV > 1)
                iterationLineCount = searchFurtherLines(checkers, side, d);
        }
        elapsed = currentMillis() - searchStartTime;
        if (stopFlag && searchThread.principalLineLength[0] == 0) {
            // An aspiration window that failed in this iteration may have
            // left its line's first move at the root; the move played is the
            // one of the line shown last.
            if (strongSearch && finishedLineCount > 0) restoreFinishedLine();
            searchThread.iterationDepth = d - 1;
            break;
        }
        if (!stopFlag && iterationLineCount > 0) {
            finishedLineCount = iterationLineCount;
            for (int k = 0; k < iterationLineCount; ++k) finishedLines[k] = iterationLines[k];
        }
        if (uciOutput && !stopFlag && iterationLineCount > 0) {
            printUciIteration(elapsed);
        } else if (!uciOutput && postOutput && thinkingLineCount > 1 && !stopFlag &&
                   iterationLineCount > 0) {
            printThinkingLines(d, elapsed);
        } else if (!uciOutput && postOutput && searchThread.principalLineLength[0] > 0) {
            printThinkingColumns(d, searchThread.iterationScore[d], elapsed);
            printPrincipalLine();
            putchar('\n');
        }
        if (scaleTime && !stopFlag && searchThread.principalLineLength[0] > 0) {
            const Move bestNow = searchThread.principalLine[0][0];
            stableIterations = bestNow == lastBest ? stableIterations + 1 : 0;
            lastBest = bestNow;
            scaleSoftLimit(givenSoft, stableIterations);
        }
        if (!ponderActive &&
            (d >= mateBound - searchThread.iterationScore[d] ||
             (!searchLimits.wholeMoveTime && !iterationMayStart(static_cast<uint64_t>(elapsed)))))
            break;
        if (stopFlag) break;
        if (searchLimits.mateMoves > 0 &&
            searchThread.iterationScore[d] >= mateBound - (2 * searchLimits.mateMoves - 1))
            break;
        if (searchLimits.wholeMoveTime && allowedRootMoves() == 1) break;
    }
    if (d > limit) searchThread.iterationDepth = limit + 1;
    const int stopped = stopFlag;
    stopHelpersWithoutWaiting();
    if (uciOutput && stopped) printFinalUciLines();
    return elapsed;
}

// deepen at full strength. At a limited strength: the search that its plan
// allows, the line to play drawn among those found (it becomes principalLine[0]),
// and the move held back until the plan's delay or input. Returns the elapsed time.
static int64_t deepenAtStrength(Bitboard checkers, Color side, int limit) {
    StrengthPlan plan;
    if (!planLimitedMove(limit, plan)) return deepen(checkers, side, limit);
    const int multiPV = searchLimits.multiPV;
    searchLimits.multiPV = plan.lines;
    softTimeLimit = plan.softMillis;
    hardTimeLimit = plan.hardMillis;
    deepen(checkers, side, plan.depth);
    // The wait below reads stopFlag as the search left it.
    waitForHelpers();
    finishLimitedMove();
    searchLimits.multiPV = multiPV;

    // The lines of the last iteration, and those of the one before whose first
    // move they lack when it was stopped.
    const ReportedLine* lines[maxMultiPV];
    int scores[maxMultiPV];
    const int count =
        latestLines(lines, iterationLineCount > plan.lines ? iterationLineCount : plan.lines);
    for (int k = 0; k < count; ++k) scores[k] = lines[k]->score;
    if (searchThread.iterationDepth > plan.depth) searchThread.iterationDepth = plan.depth;
    if (count > 0) {
        const ReportedLine& line = *lines[drawLimitedLine(scores, count)];
        searchThread.iterationScore[searchThread.iterationDepth] = line.score;
        searchThread.principalLineLength[0] = line.length;
        for (int i = 0; i < line.length; ++i) searchThread.principalLine[0][i] = line.moves[i];
    }
    while (!stopFlag && !ponderActive &&
           static_cast<uint64_t>(currentMillis() - searchStartTime) < plan.delayMillis) {
        if (inputAvailable())
            stopFlag = handleSearchInput();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return currentMillis() - searchStartTime;
}

int thinkAndPlay(int depthLimit, int timeCentis) {
    Color side = board.sideToMove;
    const Bitboard checkers = checkersOf(side);

    resetSearch();
    int64_t elapsed = 0;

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

    int limit = clampDepth(depthLimit);
    // The book file first, then the own games; a ponder search asks neither.
    Move bookMove = ponderMove == 0 ? polyglotBookMove(rootMoves, rootMoveCount) : 0;
    if (bookMove != 0) {
        keepBookMove(bookMove);
    } else {
        bookMove = bookEnabled ? pickBookMove(side, n, rootMoves, rootMoveCount) : 0;
    }
    if (bookMove != 0) {
        searchThread.principalLine[0][0] = bookMove;
    } else {
        keepTableMoves(side);
        elapsed = deepenAtStrength(checkers, side, limit);
    }

    Move p = ponderMove;
    ponderActive = 0;
    if (p != 0) {
        waitForHelpers();
        searchThread.rootSkippedCount = 0;
        return abandonPonder();
    }

    // No iteration finished a root move (stopped at once): the line may still
    // hold a move of an earlier position, so fall back to a legal one.
    if (!isRootMove(searchThread.principalLine[0][0]) ||
        rootMoveSkipped(searchThread.principalLine[0][0]))
        searchThread.principalLine[0][0] = firstAllowedMove();
    searchThread.rootSkippedCount = 0;

    const int bookLine = bookMove != 0 && xboardBookLines && postOutput;
    if (bookLine) {
        printf("%2d %5d %6d %9d  (book ", 0, 0, 0, 0);
        printMove(searchThread.principalLine[0][0]);
        printf(")\n");
    }
    printf("move ");
    printMove(searchThread.principalLine[0][0]);
    putchar('\n');
    waitForHelpers();
    if (postOutput && !bookLine) {
        int shown = searchThread.iterationDepth < limit ? searchThread.iterationDepth : limit;
        const uint64_t nodes = searchThread.nodeCount + helperNodes();
        const uint64_t quiescenceNodes = searchThread.quiescenceNodeCount + helperQuiescenceNodes();
        const uint64_t total = nodes + quiescenceNodes;
        printf("\nkibitz W: %d Nodes: %lu QNodes: %lu Evals: %llu cs: %lld knps: %lu\n",
               reportedScore(searchThread.iterationScore[shown]), static_cast<unsigned long>(nodes),
               static_cast<unsigned long>(quiescenceNodes),
               static_cast<unsigned long long>(evaluationCount + helperEvaluations()),
               static_cast<long long>(elapsed / 10),
               static_cast<unsigned long>(total / (static_cast<uint64_t>(elapsed) + 1)));
    }
    return playGameMove(searchThread.principalLine[0][0]);
}

Move chooseMove(int depthLimit, int useBook, int& fromBook) {
    const Color side = board.sideToMove;
    const Bitboard checkers = checkersOf(side);
    resetSearch();
    srand(static_cast<unsigned>(searchStartTime));
    fromBook = 0;
    generateRootMoves(checkers, side);
    if (rootMoveCount == 0) return 0;

    // searchmoves: the root skips every legal move not listed, unless none is.
    searchThread.rootSkippedCount = 0;
    if (searchLimits.rootMoveCount > 0) {
        for (int i = 0; i < rootMoveCount; ++i) {
            int listed = 0;
            for (int j = 0; j < searchLimits.rootMoveCount; ++j)
                if (searchLimits.rootMoves[j] == rootMoves[i]) listed = 1;
            if (!listed) searchThread.rootSkipped[searchThread.rootSkippedCount++] = rootMoves[i];
        }
        if (searchThread.rootSkippedCount == rootMoveCount) searchThread.rootSkippedCount = 0;
    }

    Move bookMove = useBook ? polyglotBookMove(rootMoves, rootMoveCount) : 0;
    if (bookMove != 0)
        keepBookMove(bookMove);
    else if (useBook && bookEnabled)
        bookMove = pickBookMove(side, plyIndex(), rootMoves, rootMoveCount);
    if (bookMove != 0) {
        searchThread.principalLine[0][0] = bookMove;
        fromBook = 1;
    } else {
        keepTableMoves(side);
        deepenAtStrength(checkers, side, clampDepth(depthLimit));
    }
    // The fallback when no root move was completed: the first one allowed.
    if (!isRootMove(searchThread.principalLine[0][0]) ||
        rootMoveSkipped(searchThread.principalLine[0][0])) {
        searchThread.principalLine[0][0] = firstAllowedMove();
    }
    searchThread.rootSkippedCount = 0;
    return searchThread.principalLine[0][0];
}

int analyzePosition(int depthLimit, int& moveCount) {
    const Color side = board.sideToMove;
    const Bitboard checkers = checkersOf(side);
    resetSearch();
    softTimeLimit = hardTimeLimit = ~uint64_t{0};
    searchStartTime = currentMillis();
    generateRootMoves(checkers, side);
    moveCount = rootMoveCount;
    searchThread.rootSkippedCount = 0;
    if (rootMoveCount == 0) return 0;
    keepTableMoves(side);
    deepen(checkers, side, clampDepth(depthLimit));
    // The line that stopped the analysis may change the board, the tables or
    // the settings: it runs once every helper has stopped. The wait also gives
    // stopFlag back the value the search left, set only when a line stopped it.
    waitForHelpers();
    searchThread.rootSkippedCount = 0;
    return stopFlag != 0;
}
