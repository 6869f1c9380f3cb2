// SPDX-License-Identifier: GPL-3.0-or-later
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "notation/notation.h"
#include "polyglot/polyglot.h"
#include "protocol/options.h"
#include "protocol/protocol.h"

namespace {

// Text of the lines that arrive during a search and wait for its end: every
// line is kept up to this much, which no interface comes near.
constexpr size_t maxDeferredBytes = size_t{64} << 20;
// Nodes between polls under a node limit.
constexpr uint64_t nodeLimitPollMask = 1023;
constexpr long long maxClockMillis = 1000000000000LL;
constexpr int maxMovesToGo = 100000;
constexpr size_t moveTextSize = 16;
// The most of an unknown word that its answer repeats.
constexpr size_t maxEchoedWord = 64;

std::deque<std::string> deferredLines;
size_t deferredBytes = 0;
// Set by lines read while a search runs or waits.
int stopReceived = 0;
int quitReceived = 0;
// The search is "go infinite": it waits for "stop" however it ends.
int searchIsInfinite = 0;

// What the last "position" set up: "startpos" or the FEN text, and the move
// texts played from it, so that a position that extends the game (the usual
// case) only plays the new moves, as the xboard side does.
std::string positionBase;
std::vector<std::string> positionMoves;

using Words = std::vector<std::string>;

Words splitWords(const std::string& line) {
    Words words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t start = i;
        while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The next line to run: one kept from a search first, else one from the input.
int nextLine(std::string& line) {
    if (!deferredLines.empty()) {
        line = std::move(deferredLines.front());
        deferredLines.pop_front();
        deferredBytes -= line.size();
        return 1;
    }
    return readInputLine(line);
}

// The protocol's commands, then the engine's own: the board, a help text and
// the search benchmark.
const char* const commandWords[] = {"uci",        "debug",    "isready", "setoption", "register",
                                    "ucinewgame", "position", "go",      "stop",      "ponderhit",
                                    "quit",       "d",        "help",    "bench",     "eval"};

// The index of the first word that is a command: unknown words before it are
// skipped, as the protocol asks. words.size() when there is none.
size_t commandAt(const Words& words) {
    for (size_t i = 0; i < words.size(); ++i)
        for (const char* w : commandWords)
            if (words[i] == w) return i;
    return words.size();
}

// The number after words[i], which is then consumed; a word that is no
// number is left to be read as the next parameter.
long long numberAfter(const Words& words, size_t& i, long long fallback) {
    if (i + 1 >= words.size()) return fallback;
    const char* text = words[i + 1].c_str();
    char* end = nullptr;
    const long long n = strtoll(text, &end, 10);
    if (end == text) return fallback;
    ++i;
    return n;
}

long long clampTo(long long n, long long low, long long high) {
    return n < low ? low : n > high ? high : n;
}

void infoString(const std::string& text) { printf("info string %s\n", text.c_str()); }

void identify() {
    printf("id name Marbeval 5.3.2 QV\n");
    printf("id author the Marbeval developers\n");
    for (int i = 0; i < optionCount; ++i) printf("%s\n", uciOptionLine(engineOptions[i]).c_str());
    printf("uciok\n");
}

// "setoption name N [value V]": N and V may hold blanks; names are compared
// without regard to case. Unknown names and unreadable values change nothing
// and are reported.
void setOption(const Words& words, size_t at) {
    std::string name, value;
    std::string* into = nullptr;
    for (size_t i = at; i < words.size(); ++i) {
        if (words[i] == "name" && into == nullptr) {
            into = &name;
        } else if (words[i] == "value" && into == &name) {
            into = &value;
        } else if (into != nullptr) {
            if (!into->empty()) *into += ' ';
            *into += words[i];
        }
    }
    if (name.empty()) {
        infoString("setoption needs a name");
        return;
    }
    setEngineOption(name, value, infoString);
}

// The legal move of the side to move that text names, or 0.
Move readMove(const std::string& text) {
    if (text.size() >= moveTextSize) return 0;
    char buffer[moveTextSize];
    memcpy(buffer, text.c_str(), text.size() + 1);
    int m = readMoveText(buffer, board.sideToMove, 0);
    return m > 0 ? static_cast<Move>(m) : 0;
}

// Plays moves from index from on, as game moves; stops at the first that is
// not legal and reports it.
void playMoves(const Words& moves, size_t from) {
    for (size_t i = from; i < moves.size(); ++i) {
        Move m = readMove(moves[i]);
        if (m == 0) {
            infoString("illegal move " + moves[i] + ", the moves after it are not played");
            return;
        }
        playGameMove(m);
        positionMoves.push_back(moves[i]);
    }
}

// "position startpos|fen FEN [moves M...]".
void setPosition(const Words& words, size_t at) {
    size_t i = at;
    std::string base;
    if (i < words.size() && words[i] == "startpos") {
        base = "startpos";
        ++i;
    } else if (i < words.size() && words[i] == "fen") {
        for (++i; i < words.size() && words[i] != "moves"; ++i) {
            if (!base.empty()) base += ' ';
            base += words[i];
        }
    }
    if (base.empty()) {
        infoString("position needs startpos or fen");
        return;
    }
    Words moves;
    if (i < words.size() && words[i] == "moves") moves.assign(words.begin() + i + 1, words.end());

    // The same start and a game that shares its first moves: take back the
    // moves that differ and play on from there.
    if (!positionRejected && base == positionBase) {
        size_t common = 0;
        while (common < positionMoves.size() && common < moves.size() &&
               positionMoves[common] == moves[common])
            ++common;
        const size_t back = positionMoves.size() - common;
        if (back <= static_cast<size_t>(board.recordedPlies)) {
            // Moves taken back make another game for the book file.
            if (back > 0) polyglotNewGame();
            for (size_t k = 0; k < back; ++k) takeBack();
            positionMoves.resize(common);
            playMoves(moves, common);
            return;
        }
    }

    positionMoves.clear();
    positionBase.clear();
    polyglotNewGame();
    if (base == "startpos") {
        // The book's games start from the standard position and castle as in chess.
        if (uciOptions.ownBook && !chess960Castling)
            loadBook();
        else
            setupPosition(startFen);
        positionRejected = 0;
    } else if (setupPlayablePosition(base.c_str())) {
        positionRejected = 0;
        if (refusedCastlingLetters[0] != '\0')
            infoString(std::string("castling letters ") + refusedCastlingLetters +
                       " name no rook to castle with, no right taken");
    } else {
        // The board keeps a position the generators can work on; "go" refuses.
        setupPosition(startFen);
        positionRejected = 1;
        infoString("invalid position " + base);
        return;
    }
    positionBase = base;
    playMoves(moves, 0);
}

// Keeps a line to run once the search has ended.
void deferLine(const std::string& line) {
    if (deferredBytes + line.size() > maxDeferredBytes) {
        infoString("too many lines wait for the search, this one is dropped: " +
                   line.substr(0, 80));
        return;
    }
    deferredBytes += line.size();
    deferredLines.push_back(line);
}

// Reads one line during a search (or while a finished "go infinite" or
// "go ponder" waits) and acts on it: 1 when the search must stop. A line of
// unknown words waits too, to be answered as unknown after the search.
int searchLineStops(const std::string& line) {
    const Words words = splitWords(line);
    const size_t at = commandAt(words);
    if (words.empty()) return 0;
    if (at == words.size()) {
        deferLine(line);
        return 0;
    }
    const std::string& word = words[at];
    if (word == "isready") {
        printf("readyok\n");
        return 0;
    }
    if (word == "stop" || word == "quit") {
        stopReceived = 1;
        if (word == "quit") quitReceived = 1;
        return 1;
    }
    if (word == "ponderhit") {
        // The engine's own clock starts now, under the limits set at "go";
        // a ponder search that has already searched past the soft limit
        // answers at once.
        if (ponderActive) {
            ponderActive = 0;
            const int64_t now = currentMillis();
            if (static_cast<uint64_t>(now - searchStartTime) > softTimeLimit) return 1;
            searchStartTime = now;
        }
        return 0;
    }
    if (word == "debug" || word == "register") return 0;
    deferLine(line);
    return 0;
}

const char* const goParameters[] = {"wtime",     "btime",    "winc",   "binc",
                                    "movestogo", "depth",    "nodes",  "mate",
                                    "movetime",  "infinite", "ponder", "searchmoves"};

int isGoParameter(const std::string& word) {
    for (const char* w : goParameters)
        if (word == w) return 1;
    return 0;
}

// The expected reply after best, as pondering on the xboard side takes it:
// the second move of the line when it is legal after best, else 0.
Move expectedReply(Move best) {
    const Color side = board.sideToMove;
    Move reply = searchThread.principalLine[0][1];
    if (reply == 0) return 0;
    applyMove(best, side);
    const int fits = hashMoveFits(reply, side ^ 1, checkersOf(side ^ 1));
    retractMove(best, side);
    return fits ? reply : 0;
}

// The end of input has been met during the "go perft" running.
bool perftInputEnded = false;

// The poll of "go perft": reads the waiting lines as a search does, so that
// "stop" and "quit" end the count. The end of input does not: the count goes
// on and is printed, as a search's lines are, and the process ends after it
// and after the lines kept meanwhile.
bool perftStopAsked() {
    std::string line;
    while (!stopReceived && !perftInputEnded && inputAvailable()) {
        if (!readInputLine(line)) {
            perftInputEnded = true;
            break;
        }
        searchLineStops(line);
    }
    return stopReceived != 0;
}

// "go perft N": each legal move with the leaves below it, "e2e4: 20", then a
// blank line and "Nodes searched: N"; a count that is stopped prints no more.
void perft(long long depth) {
    if (positionRejected) {
        infoString("no position to search");
        return;
    }
    if (depth < 1 || depth >= maxPly) {
        infoString("perft needs a depth from 1 to " + std::to_string(maxPly - 1));
        return;
    }
    stopReceived = 0;
    perftInputEnded = false;
    unsigned long long count = 0;
    if (perftUntil(board.sideToMove, static_cast<int>(depth), perftListWithColon, perftStopAsked,
                   count))
        printf("\nNodes searched: %llu\n\n", count);
    stopReceived = 0;
}

// The evaluation the searches were last told of: the designed one, which a
// session uses unless an option or the command line changes it.
std::string announcedEvaluation = designedEvaluationName;

// Names the evaluation at the first search after it changes (Use NNUE,
// EvalFile, a strength that brings the network, or "--nnue" before the first
// search), so that a session with the designed evaluation reads as it did.
void announceEvaluation() {
    const std::string inUse = evaluationInUse();
    if (inUse == announcedEvaluation) return;
    announcedEvaluation = inUse;
    infoString("evaluation: " + inUse);
}

// "go ...": search, wait for "stop" or "ponderhit" where the protocol asks,
// print "bestmove".
void go(const Words& words, size_t at) {
    for (size_t i = at; i < words.size(); ++i) {
        if (words[i] == "perft") {
            perft(numberAfter(words, i, 0));
            return;
        }
    }
    long long clock[2] = {-1, -1}, increment[2] = {0, 0};
    long long movesToGo = 0, moveTime = -1, depth = 0, nodes = -1, mate = 0;
    int infinite = 0, ponder = 0, searchMovesGiven = 0, clockGiven = 0, moveTimeGiven = 0;
    searchLimits = SearchLimits{};
    for (size_t i = at; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "wtime" || w == "btime") {
            clock[w[0] == 'w' ? White : Black] = numberAfter(words, i, -1);
            clockGiven = 1;
        } else if (w == "winc")
            increment[White] = numberAfter(words, i, 0);
        else if (w == "binc")
            increment[Black] = numberAfter(words, i, 0);
        else if (w == "movestogo")
            movesToGo = numberAfter(words, i, 0);
        else if (w == "movetime") {
            moveTime = numberAfter(words, i, -1);
            moveTimeGiven = 1;
        } else if (w == "depth")
            depth = numberAfter(words, i, 0);
        else if (w == "nodes")
            nodes = numberAfter(words, i, -1);
        else if (w == "mate")
            mate = numberAfter(words, i, 0);
        else if (w == "infinite")
            infinite = 1;
        else if (w == "ponder")
            ponder = 1;
        else if (w == "searchmoves") {
            // Every word up to the next parameter is a move; the legal ones
            // are kept. Only when no search runs may the move reader use the
            // move lists.
            searchMovesGiven = 1;
            while (i + 1 < words.size() && !isGoParameter(words[i + 1])) {
                Move m = positionRejected ? 0 : readMove(words[i + 1]);
                if (m != 0 && searchLimits.rootMoveCount < maxMoves)
                    searchLimits.rootMoves[searchLimits.rootMoveCount++] = m;
                ++i;
            }
        }
    }
    // searchmoves that name no legal move leave nothing to search.
    if (searchMovesGiven && searchLimits.rootMoveCount == 0 && !positionRejected) {
        searchLimits = SearchLimits{};
        infoString("searchmoves names no legal move");
        printf("bestmove 0000\n");
        return;
    }

    const Color side = board.sideToMove;
    const long long overhead = uciOptions.moveOverhead;
    searchStartTime = currentMillis();
    softTimeLimit = hardTimeLimit = ~uint64_t{0};
    // No time left: a move time below 0, or clocks without one (or with one
    // below 0) for the side to move. The answer is the best move of one
    // iteration, at once (after "ponderhit" when pondering).
    const int noTimeLeft =
        !infinite && (moveTimeGiven ? moveTime < 0 : clockGiven && clock[side] < 0);
    if (noTimeLeft) {
        softTimeLimit = hardTimeLimit = 0;
    } else if (moveTime >= 0) {
        softTimeLimit = hardTimeLimit =
            static_cast<uint64_t>(clampTo(moveTime - overhead, 0, maxClockMillis));
        searchLimits.wholeMoveTime = !infinite;
    } else if (clock[side] >= 0 && !infinite) {
        const long long left = clampTo(clock[side] - overhead, 0, maxClockMillis);
        const long long movesLeft =
            movesToGo > 0 ? clampTo(movesToGo, 1, maxMovesToGo) + 1 : defaultMovesLeft;
        clockLimits(left, movesLeft, clampTo(increment[side], 0, maxClockMillis), softTimeLimit,
                    hardTimeLimit);
    }
    if (nodes >= 0) {
        searchLimits.nodes = static_cast<uint64_t>(nodes);
        pollMask = nodeLimitPollMask;
    }
    searchLimits.mateMoves = static_cast<int>(clampTo(mate, 0, maxPly));
    searchLimits.multiPV = uciOptions.multiPV;
    const int depthLimit = noTimeLeft  ? 1
                           : depth > 0 ? static_cast<int>(clampTo(depth, 1, maxPly))
                                       : maxPly;

    stopReceived = 0;
    searchIsInfinite = infinite;
    ponderActive = ponder;
    ponderMove = 0;
    int fromBook = 0;
    Move best = 0;
    if (positionRejected) {
        infoString("no position to search");
    } else {
        const int useBook = uciOptions.ownBook && !chess960Castling && !infinite &&
                            searchLimits.rootMoveCount == 0 && searchLimits.multiPV == 1;
        announceEvaluation();
        best = chooseMove(depthLimit, useBook, fromBook);
        if (best == 0)
            printf("info depth 0 score %s\n", checkersOf(side) ? "mate 0" : "cp 0");
        else if (fromBook) {
            printf("info string book move ");
            printMove(best);
            putchar('\n');
        }
    }
    // After "go infinite" or "go ponder" the answer waits for "stop" or
    // "ponderhit", however early the search ended.
    std::string line;
    while (!stopReceived && (searchIsInfinite || ponderActive)) {
        if (!readInputLine(line)) {
            stopReceived = 1;
            break;
        }
        searchLineStops(line);
    }
    ponderActive = 0;
    searchIsInfinite = 0;

    if (best == 0) {
        printf("bestmove 0000\n");
    } else {
        printf("bestmove ");
        printMove(best);
        const Move reply = fromBook ? 0 : expectedReply(best);
        if (reply != 0) {
            printf(" ponder ");
            printMove(reply);
        }
        putchar('\n');
    }
    // The answer is out; the next line runs once every helper has stopped.
    waitForHelpers();
    pollMask = pollInterval - 1;
    searchLimits = SearchLimits{};
}

void printHelp() {
    printf("UCI commands:\n"
           "  uci  isready  debug on|off  ucinewgame  quit\n"
           "  setoption name NAME [value VALUE]\n"
           "  position startpos|fen FEN [moves MOVE...]\n"
           "  go [wtime MS btime MS winc MS binc MS movestogo N depth N nodes N mate N\n"
           "     movetime MS infinite ponder searchmoves MOVE...]  stop  ponderhit\n"
           "The engine's own:\n"
           "  go perft DEPTH  the legal move tree counted, move by move\n"
           "  d               the board, its FEN and its key\n"
           "  eval            the evaluation of the board, term by term\n"
           "  bench           the search benchmark: Nodes searched, Nodes/second\n"
           "  help            this text\n");
}

// The benchmark of the command line "marbeval bench", with the settings in
// force (the default hash and one thread give its node count). It reads no
// input: the lines waiting now, and those that come meanwhile, run after it.
// The position is the start position afterwards.
void bench() {
    std::string line;
    bool ended = false;
    while (inputAvailable()) {
        if (!readInputLine(line)) {
            ended = true;
            break;
        }
        deferLine(line);
    }
    // The end of input would be seen by every poll; it is met again afterwards.
    if (ended) forgetInput();
    const int savedInput = dup(0);
    const int reporting = uciOutput;
    uciOutput = 0;
    const SearchBenchResult r = runSearchBenchmark();
    uciOutput = reporting;
    if (savedInput >= 0) {
        dup2(savedInput, 0);
        close(savedInput);
    }
    printf("Nodes searched: %llu\n", static_cast<unsigned long long>(r.nodes));
    printf("Nodes/second: %.0f\n", r.seconds > 0 ? r.nodes / r.seconds : 0.0);
    forgetSearches();
    setupPosition(startFen);
    positionRejected = 0;
    positionBase.clear();
    positionMoves.clear();
}

} // namespace

void forgetPositionText() { positionBase.clear(); }

int isUciLine(const char* line) {
    const Words words = splitWords(line);
    return words.size() == 1 && words[0] == "uci";
}

int executeUciLine(const char* text) {
    const std::string line = text;
    const Words words = splitWords(line);
    const size_t at = commandAt(words);
    if (at == words.size()) {
        // Words before a command are skipped; a line of nothing else is answered.
        if (!words.empty())
            infoString("Unknown command: " + words[0].substr(0, maxEchoedWord) +
                       (words[0].size() > maxEchoedWord ? "..." : ""));
        return resultDone;
    }
    const std::string& word = words[at];
    quitReceived = 0;
    if (word == "uci") {
        identify();
    } else if (word == "isready") {
        printf("readyok\n");
    } else if (word == "setoption") {
        setOption(words, at + 1);
    } else if (word == "ucinewgame") {
        forgetSearches();
        positionBase.clear();
        positionMoves.clear();
    } else if (word == "position") {
        setPosition(words, at + 1);
    } else if (word == "go") {
        go(words, at + 1);
    } else if (word == "quit") {
        return resultQuit;
    } else if (word == "d") {
        printBoardText();
    } else if (word == "eval") {
        if (positionRejected)
            infoString("no position to evaluate");
        else
            printEvaluation();
    } else if (word == "help") {
        printHelp();
    } else if (word == "bench") {
        bench();
    }
    return quitReceived ? resultQuit : resultDone;
}

int uciSearchInput() {
    std::string line;
    if (readInputLine(line)) return searchLineStops(line);
    // The end of input ends every search; the lines kept from it still run,
    // and each search they start meets the end of input at once.
    stopReceived = 1;
    return 1;
}

void startUciSession() {
    uciMode = 1;
    uciOutput = 1;
    pendingLine[0] = 0;
    positionBase.clear();
    positionMoves.clear();
    deferredLines.clear();
    deferredBytes = 0;
    // Writing the tables now, while the interface waits for "uciok", takes
    // their first-touch page faults out of the first search.
    clearHashTables();
    identify();
}

int uciLoop() {
    startUciSession();
    std::string line;
    while (nextLine(line))
        if (executeUciLine(line.c_str()) == resultQuit) return 0;
    return 0;
}
