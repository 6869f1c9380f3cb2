// SPDX-License-Identifier: GPL-3.0-or-later
// The search: transposition tables, quiescence search, principal variation
// search, iterative deepening with time control, and pondering. Also the
// engine settings that the protocol commands change and the search reads.
#pragma once

#include <atomic>
#include <cstdint>

#include "eval/eval.h"
#include "movegen/movegen.h"
#include "nnue/nnue.h"

// The search's constants.
constexpr int mateBound = 32000;
constexpr int pollInterval = 65536;     // nodes between input tests
constexpr int clockPollInterval = 4096; // nodes between clock readings
// Nodes at the deepest ply return their static score and iterations stop at
// it, so the per-ply tables (maxPly entries) are never passed.
constexpr int deepestPly = maxPly - 1;
constexpr int materialMargin = 199; // quiescence: material this far off beta or alpha
constexpr int dropMargin = 40;      // a first root move this far below the last iteration
constexpr int recoverMargin = 19;   // a root move back within this of it
constexpr int iidMinDepth = 4;
constexpr int iidReduction = 3;
constexpr int defaultMovesLeft = 32; // the time budget without moves per control
// Milliseconds kept free of a fixed time per move, for the last clock reading
// to the move line, the first search's page faults and the interface.
constexpr int fixedTimeMargin = 100;
// Entry layouts: a score entry keeps bits 21-63 of its key as check bits, a
// move entry bits 22-63, whatever the size of the tables.
constexpr int scoreTableBits = 21;
constexpr int moveTableBits = 22;
// The designed tables: 2^21 score and 2^22 move entries, 48 MB together.
constexpr int defaultHashMegabytes = 48;
#if defined(__EMSCRIPTEN__)
// The tables at start-up and the Hash option's range. The WebAssembly build
// starts small and stays within a browser's heap; its benchmark still makes
// the designed tables, and counts the same nodes.
constexpr int startupHashMegabytes = 16;
constexpr int maxHashMegabytes = 1024;
#else
constexpr int startupHashMegabytes = defaultHashMegabytes;
constexpr int maxHashMegabytes = 65536;
#endif

// Score bounds (slot = scoreKey AND scoreSlotMask) and best moves (slot =
// positionKey AND moveSlotMask). Allocated by resizeHashTables as fresh zero
// pages; kept for the process's life unless resized or cleared.
inline uint64_t* scoreHashTable;
inline uint64_t* moveHashTable;
inline uint64_t scoreSlotMask;
inline uint64_t moveSlotMask;

// Replaces both tables by empty ones that fit within megabytes (1 ..
// maxHashMegabytes), lowered to usableHashMegabytes: each a power of two, the
// move table the larger one within two thirds. 48 gives the designed sizes.
// 0, with the old tables kept, when the memory cannot be had.
int resizeHashTables(int megabytes);
// megabytes, or three quarters of the machine's memory when that is less: the
// tables fill as the search touches them, and beyond the memory there is no
// room for them.
int usableHashMegabytes(int megabytes);
// Megabytes the two tables take now.
int hashMegabytes();
// Permille of the first thousand move-table slots in use.
int hashFullPermille();
// Zeroes both tables (making them first when there are none); tables of 64 MB
// and more are cleared by threadCount threads at once, each its own part.
void clearHashTables();
// Clears the tables when their entries were written by the other search
// style than strongSearch now selects (a level may select it for a move).
void matchHashTablesToStyle();
// Forgets everything earlier searches left (both hash tables, killers,
// history, lines, counters, ponder state) and lifts the time limits, so that
// the next search starts from nothing. xboard games never call it; a UCI
// "ucinewgame" does, and so do benchmarks and tests that need searches
// independent of each other.
void forgetSearches();

// Score-table key: the White-to-move state key plus the depth-and-side key.
inline uint64_t scoreKey(Color side, int depth) {
    return board.pieceKey ^ zobristKeys[1024 | board.positionFlags] ^
           zobristKeys[2048 + 2 * depth + side];
}

// Every thread reads and writes the table slots whole, as relaxed atomics: an
// entry carries its own check bits, so a slot needs no lock, only no tearing.
#if defined(__EMSCRIPTEN__)
// The WebAssembly build's library lacks atomic_ref; its threaded build takes
// the compiler's atomics (plain loads and stores in the one-thread build).
inline uint64_t loadSlot(uint64_t& slot) { return __atomic_load_n(&slot, __ATOMIC_RELAXED); }
inline void storeSlot(uint64_t& slot, uint64_t entry) {
    __atomic_store_n(&slot, entry, __ATOMIC_RELAXED);
}
#else
inline uint64_t loadSlot(uint64_t& slot) {
    return std::atomic_ref<uint64_t>(slot).load(std::memory_order_relaxed);
}
inline void storeSlot(uint64_t& slot, uint64_t entry) {
    std::atomic_ref<uint64_t>(slot).store(entry, std::memory_order_relaxed);
}
#endif

// 1 on a hit, with the signed score and the upper-bound flag.
inline int probeScore(uint64_t key, int& score, int& upperBound) {
    uint64_t entry = loadSlot(scoreHashTable[key & scoreSlotMask]);
    if (((key ^ entry) >> scoreTableBits) != 0) return 0;
    score = static_cast<int>(entry & 0xffff) - 32768;
    upperBound = static_cast<int>((entry >> 16) & 1);
    return 1;
}
inline void storeScore(uint64_t key, int score, int upperBound) {
    storeSlot(scoreHashTable[key & scoreSlotMask],
              static_cast<uint64_t>(score + 32768) | static_cast<uint64_t>(upperBound) << 16 |
                  (key & ~((uint64_t{1} << scoreTableBits) - 1)));
}
inline Move probeMove(uint64_t key) {
    uint64_t entry = loadSlot(moveHashTable[key & moveSlotMask]);
    if (((key ^ entry) >> moveTableBits) != 0) return 0;
    return static_cast<Move>(entry & ((1u << moveTableBits) - 1));
}
inline void storeMove(uint64_t key, Move move) {
    storeSlot(moveHashTable[key & moveSlotMask],
              move | (key & ~((uint64_t{1} << moveTableBits) - 1)));
}
// 1 if move, as read from moveHashTable, is a legal move of side on the board
// as it stands (checkers as the node has them); a false key match gives 0.
int hashMoveFits(Move move, Color side, Bitboard checkers);

// The full-strength search: its switch (the option Strong Search), read
// once at each search's root, and every margin and limit of its pruning,
// reductions and extensions.
enum class SearchStyle { designed, strong };
inline int strongSearch = 0;
constexpr int aspirationDepth = 4;   // iterations before this use a full window
constexpr int aspirationWindow = 15; // first half-width around the last score
constexpr int aspirationLimit = 600; // past this half-width, the full window
constexpr int lmrMinDepth = 3;
constexpr double lmrBase = 0.75; // reduction = base + log(depth) log(moves) / divisor
constexpr double lmrDivisor = 2.25;
constexpr int lmrHistoryDivisor = 8192; // history points per ply less reduction
constexpr int lateMoveDepth = 6;        // nodes this shallow search quiet moves only up to
constexpr int lateMoveBase = 3;         // ... base + depth^2 of them
constexpr int futilityDepth = 6;        // quiet moves when the static score lies this far
constexpr int futilityBase = 150;       // ... below alpha: base + per ply of depth
constexpr int futilityPerDepth = 100;
constexpr int reverseFutilityDepth = 8;   // a static score this far over beta cuts
constexpr int reverseFutilityMargin = 80; // ... a node of this many plies (per ply)
constexpr int nullMoveBase = 3;           // null-move reduction: base + depth / divisor
constexpr int nullMoveDepthDivisor = 3;
constexpr int nullMoveScoreDivisor = 200; // and a ply per this much over beta, at most 3

inline constexpr int nullMoveMargins[7] = {13, 43, 149, 519, 1809, 6311, 22027};
// History counters, one per from and to square pair.
constexpr int historySlots = 4096;
inline int historySlot(Move m) { return static_cast<int>(m & (historySlots - 1)); }

// What each search thread owns: this, its Board (board) and its MoveLists
// (moveLists), and its evaluationCount. Everything else (the hash tables, the
// settings, the limits, stopFlag, the clock) is shared, and only the main
// thread keeps the clock, polls the input, prints and sets stopFlag.
struct SearchThread {
    Move principalLine[maxPly][maxPly];
    int principalLineLength[maxPly];
    Move killerMoves[128];
    int64_t historyScores[historySlots];
    uint64_t nodeCount;
    uint64_t quiescenceNodeCount;
    int scoreDropFlag;
    int iterationDepth;
    int iterationScore[maxPly];
    // Deepest ply of a principal-variation node in the current iteration.
    int selectiveDepth;
    // Moves that the root skips: those outside searchmoves, and the lines
    // already found in this iteration when several are asked for. Helpers take
    // the main thread's at their start.
    Move rootSkipped[maxMoves];
    int rootSkippedCount;
    // 0 on the main thread, 1 .. threadCount - 1 on the helpers.
    int threadIndex;
    // 1 when this search evaluates with the network, chosen at its root.
    int useNetwork;
    // 1 when this search is the full-strength one, chosen at its root.
    int strong;
};
inline thread_local SearchThread searchThread;

// The static score of the board at ply for side: the network's when this
// search uses it, else the designed one.
inline int searchScore(Color side, int ply) {
    if (searchThread.useNetwork) return networkScore(side, ply);
    return staticScore(side);
}
// Called before making move (0 for a null move) at ply, so that the network's
// sums of ply + 1 follow it.
inline void noteSearchMove(int ply, Move move) {
    if (searchThread.useNetwork) noteNetworkMove(ply + 1, move);
}
static_assert(networkScoreLimit < mateBound - 2 * maxPly - 1, "network scores stay below mates");

inline int rootMoveSkipped(Move move) {
    for (int i = 0; i < searchThread.rootSkippedCount; ++i)
        if (searchThread.rootSkipped[i] == move) return 1;
    return 0;
}

// Read by every search thread at every node: when it is set, all of them stop.
inline std::atomic<int> stopFlag;
inline int64_t searchStartTime;
inline uint64_t softTimeLimit;
inline uint64_t hardTimeLimit;
// Whether another iteration may begin after elapsed milliseconds: only within
// the first half of the soft limit.
inline bool iterationMayStart(uint64_t elapsed) { return elapsed <= softTimeLimit / 2; }

// The parallel search: the main thread and threadCount - 1 helpers search the
// same root on their own boards and share the hash tables. Helpers print
// nothing and stop when stopFlag is set; one thread is the search alone.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr int maxThreads = 1; // the one-thread WebAssembly build runs no helpers
#else
constexpr int maxThreads = 64;
#endif
inline int threadCount = 1;
// Starts the helpers on a copy of the position as it stands, with side to move
// and its checkers; nothing when threadCount is 1.
void startHelpers(Bitboard checkers, Color side);
// Sets stopFlag, waits for every helper, then gives stopFlag back its value.
void stopHelpers();
// Sets stopFlag and returns at once, so that the answer need not wait for
// helpers that outnumber the cores; waitForHelpers then waits for them and
// gives stopFlag back its value. Every search, clearing and resizing of the
// tables and new count of helpers waits for the helpers first.
void stopHelpersWithoutWaiting();
void waitForHelpers();
// Copies this helper's counters where the main thread can add them up.
void publishCounts();
// Counters of the helpers, as last published, for the search running or just
// ended; clearHelperCounts sets them to 0 for a new search.
void clearHelperCounts();
uint64_t helperNodes();
uint64_t helperQuiescenceNodes();
uint64_t helperEvaluations();
// Nodes of both searches, this thread's and the helpers' as last published.
inline uint64_t searchedNodes() {
    return searchThread.nodeCount + searchThread.quiescenceNodeCount + helperNodes() +
           helperQuiescenceNodes();
}

// Limits that only the UCI front end sets; with these values a search is
// exactly the one that thinkAndPlay runs.
constexpr int maxMultiPV = 64;
struct SearchLimits {
    uint64_t nodes = ~uint64_t{0}; // stop at the first poll past this many nodes
    int mateMoves = 0;             // stop once a mate in at most this many moves is found
    int multiPV = 1;               // best root moves searched, each with its own line
    int rootMoveCount = 0;         // root restricted to rootMoves (searchmoves); 0: all
    Move rootMoves[maxMoves];
    // A fixed time per move that the search uses to its end: no iteration is
    // refused for the time, and only a mate or a single move ends it early.
    int wholeMoveTime = 0;
};
inline SearchLimits searchLimits;
// Nodes between polls of the clock and the input: pollInterval, or fewer
// under a node limit.
inline uint64_t pollMask = pollInterval - 1;
// Nodes between readings of the clock, less one: clockPollInterval with one
// thread, fewer with helpers, which may leave the main thread few nodes.
constexpr int threadedClockPollInterval = 256;
inline uint64_t clockPollMask = clockPollInterval - 1;
// 1 while iterations are reported as UCI info lines instead of thinking lines.
inline int uciOutput = 0;
// The root move the main thread searches and its number in this pass over the
// root moves (from 1), for progress lines and status answers.
inline Move currentRootMove = 0;
inline int currentRootMoveNumber = 0;
// Called by the main thread as it starts a root move; prints a UCI currmove
// line when the search has run a while.
void noteRootMove(Move move, int number);
// Called at the main thread's clock polls while uciOutput is set: about once
// a second a progress line, and the move being searched, after the first second.
void reportProgress();
// 1 when thinking lines show a mate in N as 100000 + N (and the side being
// mated -100000 - N), as the xboard protocol 2 asks.
inline int xboardMateScores = 0;
// 1 when a book move is shown by a thinking line "0 0 0 0 (book e7e5)" before
// its move line and no summary line follows (xboard protocol 2).
inline int xboardBookLines = 0;
// Thinking lines per iteration: the best this many root moves, each with its
// line (xboard's MultiPV during analysis); 1 is the designed single line.
inline int thinkingLineCount = 1;
// Engine settings, changed by the protocol commands and the command line.
inline int maxDepth = 32;
inline int clockCentis = 30000;
inline int movesPerControl = 0;
inline int incrementSeconds = 0;
inline int fixedMoveSeconds = 0;
constexpr int noSide = -1; // engineSide when the engine plays neither colour
inline int engineSide = noSide;
inline int postOutput = 1;
inline int ponderEnabled = 0;
inline int ponderActive = 0;
inline Move ponderMove = 0;
inline char pendingLine[256];

// The poll that both searches make every clockPollInterval of their own nodes
// (count; fewer under a node limit): the clock, and every pollMask + 1 nodes
// the node limit and the input; while pondering the input as often as the
// clock, so the opponent's move is seen at once, and after a ponder hit the
// clock again at once. Only the main thread polls; a helper shows its counters.
void pollSearch(uint64_t count);
int quiescenceSearch(Bitboard checkers, Color side, int ply, int alpha, int beta);
int pvSearch(Bitboard checkers, Color side, int depth, int ply, int alpha, int beta, int pvNode,
             int nullAllowed);
// 0 none, 1 repetition (key seen count times before within the half-move
// count), 2 fifty-move rule, 3 insufficient material; the numbers of the game's
// result codes for the same draws.
int repetitionState(uint64_t key, int count);
// principalLine[0][index] if it is legal for side now, else 0.
Move legalLineMove(Color side, int index);

// The search benchmark: fixed-depth searches over fixed positions, each from a
// fresh state (forgetSearches), with standard input replaced by an empty pipe.
// The total node count is a signature that a change meant to keep the search's
// behaviour must keep (with one thread). Needs the tables built; the position
// is left changed. With positions, fills one entry per benchmark position.
constexpr int searchBenchPositions = 10;
struct SearchBenchResult {
    uint64_t nodes;
    double seconds;
};
struct SearchBenchPosition {
    int depth;
    uint64_t nodes;
    double seconds;
};
SearchBenchResult runSearchBenchmark(SearchBenchPosition* positions = nullptr);

// Soft and hard limits in milliseconds for a clock of leftMillis (less than
// 0 counts as 0) with movesLeft moves to make in it and an increment.
void clockLimits(int64_t leftMillis, int64_t movesLeft, int64_t incrementMillis, uint64_t& soft,
                 uint64_t& hard);
// Turns the clock settings into soft and hard limits in milliseconds.
void computeTimeLimits(int timeCentis, int plyIndex, uint64_t& soft, uint64_t& hard);
// Plays the engine's move (book or search) and returns playGameMove's code, or
// ends a ponder search without a hit (1 if the engine is not to move, else 0).
int thinkAndPlay(int depthLimit, int timeCentis);
// The engine's move for the UCI front end: a book move (when useBook and the
// book has one; fromBook is then 1) or the best move of a search under
// searchLimits and the time limits the caller has set, counted from
// searchStartTime. Prints only info lines and plays nothing; 0 when the side
// to move has no legal move.
Move chooseMove(int depthLimit, int useBook, int& fromBook);
// Analyses the position as it stands, for xboard's analysis mode: searches
// without time limits, printing thinking lines, until the input stops it, a
// mate is found or depthLimit is reached; plays nothing. moveCount gets the
// number of legal moves. Returns once every helper has stopped: 1 when the
// input stopped it.
int analyzePosition(int depthLimit, int& moveCount);
// 0 when the expected reply is on the board and pondering may start, else -1.
int startPondering(Color side);

// Endgame tables, provided by tablebases/. The search probes a node only
// while tablebasePieces is not 0 (tables loaded): at most that many pieces on
// the board, no castling right, a zero half-move count and remaining depth at
// least tablebaseProbeDepth. Without tables nothing is probed.
inline int tablebasePieces = 0;
inline int tablebaseProbeDepth = 1;
// Successful probes of the search running or just ended, from every thread.
inline std::atomic<uint64_t> tablebaseHits;
// A tablebase win at ply 0: beyond every evaluation, below every mate score.
constexpr int tablebaseWinScore = mateBound - maxPly - 1;
constexpr int tablebaseExact = 1, tablebaseLower = 2, tablebaseUpper = 3;
// The tables' value of the position for side at ply: tablebaseExact (a draw),
// tablebaseLower (a win, score tablebaseWinScore - ply) or tablebaseUpper (a
// loss) with score; 0 when the position is not in the tables.
int probeTablebaseScore(Color side, int ply, int& score);
// For the root's count moves: 1 in kept[i] for the moves that mate at once
// (score mateBound - 1), else for those that keep the tables' value and make
// the quickest progress to a zeroing move when winning (the slowest when
// losing), and the score to report. 0 when the root is not in
// the tables (then kept and score are left alone).
int probeTablebaseRoot(Color side, const Move* moves, int count, unsigned char* kept, int& score);

// Provided by the strength limit (strength/), which the search asks before
// each move: 0 at full strength, else 1 and the plan for a weaker move.
struct StrengthPlan {
    int depth;           // deepest iteration, at most the depth limit asked for
    int lines;           // root moves searched, each with its own line
    uint64_t softMillis; // the time limits for the search
    uint64_t hardMillis;
    uint64_t delayMillis; // the move is not played before this, from the start
};
int planLimitedMove(int depthLimit, StrengthPlan& plan);
// Once that search and its helpers have stopped: undoes what the plan switched.
void finishLimitedMove();
// The index of the line to play among count lines with these scores.
int drawLimitedLine(const int* scores, int count);

// Provided by the layers above, which the search polls or hands its move to,
// and which the book uses to replay its games.
int64_t currentMillis();
int inputAvailable();
int handleSearchInput();
int playGameMove(Move move);
// Prints the result line for side having no legal move (mated when in check,
// else stalemated) and returns the game's result code.
int noMoveResult(Color side, Bitboard checkers);
// Plays move text for side through readMoveText, storing its result in
// *moveOut; prints the message of a text that is not a legal move.
int playInputMove(char* text, Color side, Move* moveOut);
void printMove(Move move);
void printPrincipalLine();
// A move of a randomly drawn book game of side at ply index n that is among
// the count legal moves, or 0; with no such game left the book goes off.
Move pickBookMove(Color side, int n, const Move* legal, int count);
// The move that the Polyglot book file gives the position, among the count
// legal moves and in proportion to the entries' weights; 0 when no file is set,
// the position is not in it, or the book has missed a position of this game.
Move polyglotBookMove(const Move* legal, int count);
