// SPDX-License-Identifier: GPL-3.0-or-later
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "notation/notation.h"
#include "polyglot/polyglot.h"
#include "protocol/options.h"
#include "protocol/protocol.h"
#include "strength/strength.h"
#include "tablebases/tablebases.h"

// Input lines are read into 256-byte buffers, at most 254 characters at a time;
// a longer line arrives in pieces that are handled as lines of their own.
constexpr int lineReadSize = 255;

// Compares the first n characters of line with those of word.
static int matches(const char* line, const char* word, size_t n) {
    return strncmp(line, word, n) == 0;
}

// The argument text at a fixed position, or nullptr when the line ends before it.
static const char* argumentAt(const char* line, size_t position) {
    return strlen(line) >= position ? line + position : nullptr;
}

const char* readInt(const char* text, int& value) {
    char* end = nullptr;
    long n = strtol(text, &end, 10);
    if (end == text) return nullptr;
    value = n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : static_cast<int>(n);
    return end;
}

static void readNumber(const char* line, size_t position, int& setting) {
    const char* argument = argumentAt(line, position);
    if (argument != nullptr) readInt(argument, setting);
}

int setupPlayablePosition(const char* text) {
    return setupPosition(text) != 0 && materialIsPlayable() &&
           !isSquareAttacked(board.kingSquare[board.sideToMove ^ 1], board.sideToMove ^ 1);
}

int setupBoardText(const char* text) {
    polyglotNewGame();
    // A placement that cannot be set up leaves the old position; one that can
    // but that no game reaches (the side that just moved left in check, or
    // impossible material) stays on the board, unplayed, until the next one.
    if (setupPlayablePosition(text)) {
        positionRejected = 0;
        return 1;
    }
    positionRejected = 1;
    engineSide = noSide;
    printf("tellusererror Illegal position\n");
    return 0;
}

// Reports an option's message to the xboard user.
static void tellUser(const std::string& text) { printf("telluser %s\n", text.c_str()); }

void setBookFile(const char* text) {
    std::string path = text;
    const size_t first = path.find_first_not_of(" \t\r\n");
    const size_t last = path.find_last_not_of(" \t\r\n");
    path = first == std::string::npos ? "" : path.substr(first, last - first + 1);
    std::string error;
    if (!setPolyglotBook(path, error)) tellUser(error);
}

int handleCommand(char* line) {
    if (xboardProtocol2) {
        const int r = handleProtocol2Command(line);
        if (r != resultNone) return r;
    }
    if (matches(line, "xboard", 6)) {
        printf("%s", featureLine);
        return resultDone;
    }
    if (matches(line, "quit", 4)) return resultQuit;
    if (matches(line, "new", 3)) return resultNew;
    if (matches(line, "remove", 6)) return resultRemove;
    if (matches(line, "force", 5)) {
        engineSide = noSide;
        return resultDone;
    }
    if (matches(line, "go", 2)) {
        if (!positionRejected) engineSide = ponderActive ? board.sideToMove ^ 1 : board.sideToMove;
        return resultDone;
    }
    if (matches(line, "setboard", 8)) {
        const char* text = argumentAt(line, 9);
        setupBoardText(text != nullptr ? text : "");
        return resultDone;
    }
    if (matches(line, "undo", 4)) {
        takeBack();
        return resultDone;
    }
    if (matches(line, "easy", 4)) {
        ponderEnabled = 0;
        return resultDone;
    }
    if (matches(line, "hard", 4)) {
        ponderEnabled = 1;
        return resultDone;
    }
    if (matches(line, "sd", 2)) {
        readNumber(line, 3, maxDepth);
        return resultDone;
    }
    if (matches(line, "time", 4)) {
        readNumber(line, 5, clockCentis);
        return resultDone;
    }
    if (matches(line, "level", 4)) {
        // Moves per control, base time in minutes or minutes:seconds (unused)
        // and increment; reading stops at the first field that is not a number.
        const char* text = argumentAt(line, 6);
        int baseTime = 0;
        if (text != nullptr) text = readInt(text, movesPerControl);
        if (text != nullptr) text = readInt(text, baseTime);
        if (text != nullptr && *text == ':') text = readInt(text + 1, baseTime);
        if (text != nullptr) readInt(text, incrementSeconds);
        return resultDone;
    }
    if (matches(line, "post", 4)) {
        postOutput = 1;
        return resultDone;
    }
    if (matches(line, "nopost", 6)) {
        postOutput = 0;
        return resultDone;
    }
    if (matches(line, "result", 6) || matches(line, "otim", 4) || matches(line, "draw", 4))
        return resultDone;
    if (matches(line, "memory", 6)) {
        int megabytes = 0;
        readNumber(line, 7, megabytes);
        if (megabytes < 1) return resultDone;
        if (megabytes > maxHashMegabytes) megabytes = maxHashMegabytes;
        // Written at once, as for UCI, so that page faults stay out of searches.
        if (!resizeHashTables(megabytes))
            printf("telluser no memory for %d MB of hash, %d MB kept\n", megabytes,
                   hashMegabytes());
        clearHashTables();
        return resultDone;
    }
    if (tablebasesBuilt && matches(line, "egtpath", 7)) {
        // "egtpath syzygy PATH": the path of the Syzygy tables; other kinds are not read.
        const char* text = line + 7;
        while (*text == ' ' || *text == '\t') ++text;
        if (!matches(text, "syzygy", 6) || (text[6] != ' ' && text[6] != '\t')) return resultDone;
        text += 7;
        while (*text == ' ' || *text == '\t') ++text;
        std::string path = text;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r' || path.back() == ' '))
            path.pop_back();
        // xboard sends it at every start: under protocol 2 the count is no dialog.
        setEngineOption("SyzygyPath", path.empty() ? "<empty>" : path,
                        xboardProtocol2 ? tellComment : tellUser);
        return resultDone;
    }
    if (matches(line, "cores", 5)) {
        int cores = 0;
        readNumber(line, 6, cores);
        if (cores >= 1) threadCount = cores < maxThreads ? cores : maxThreads;
        return resultDone;
    }
    if (matches(line, "elo", 3)) {
        int elo = 0;
        const char* text = argumentAt(line, 4);
        if (text == nullptr || readInt(text, elo) == nullptr) {
            printf("telluser elo needs a rating (0 for full strength)\n");
            return resultDone;
        }
        const int used = setStrengthRating(elo);
        if (used != elo)
            printf("telluser elo %d is out of range %d to %d, %d used\n", elo, minStrengthElo,
                   maxStrengthElo, used);
        return resultDone;
    }
    if (matches(line, "st", 2)) {
        readNumber(line, 3, fixedMoveSeconds);
        return resultDone;
    }
    if (matches(line, "book", 4) &&
        (line[4] == 0 || isspace(static_cast<unsigned char>(line[4])) != 0)) {
        setBookFile(line + 4);
        return resultDone;
    }
    if (matches(line, "bk", 2) || matches(line, "hint", 4) || matches(line, "computer", 8) ||
        matches(line, "protover", 8) || matches(line, "accepted", 8) ||
        matches(line, "random", 6) || matches(line, "rating", 6) || matches(line, "name", 4))
        return resultDone;
    if (matches(line, "perft", 5)) {
        if (positionRejected) return resultDone;
        unsigned long long count = 0;
        for (int depth = 1; depth <= maxDepth; ++depth) {
            if (!perftUntilInput(board.sideToMove, depth, 0, count)) break;
            printf("Depth: %d Nodes: %llu\n", depth, count);
        }
        return resultDone;
    }
    if (matches(line, "divide", 5)) {
        unsigned long long count = 0;
        if (maxDepth >= 1 && !positionRejected)
            perftUntilInput(board.sideToMove, maxDepth, 1, count);
        return resultDone;
    }
    // Whole words only: "d4" is a move.
    if (isWordLine(line, "d")) {
        printBoardText();
        return resultDone;
    }
    if (isWordLine(line, "help")) {
        printXboardHelp();
        return resultDone;
    }
    if (isWordLine(line, "eval")) {
        if (positionRejected)
            printf("telluser no position to evaluate\n");
        else
            printEvaluation();
        return resultDone;
    }
    return resultNone;
}

int isWordLine(const char* line, const char* word) {
    while (*line == ' ' || *line == '\t') ++line;
    const size_t n = strlen(word);
    if (strncmp(line, word, n) != 0) return 0;
    for (line += n; *line != 0; ++line)
        if (!isspace(static_cast<unsigned char>(*line))) return 0;
    return 1;
}

void printXboardHelp() {
    printf("Commands, one a line (a move such as e2e4, e7e8q, Nf3 or O-O is played):\n"
           "  new  go  force  undo  remove  setboard FEN  quit\n"
           "  sd DEPTH  st SECONDS  time CENTISECONDS  level MOVES BASE INCREMENT\n"
           "  post  nopost  hard  easy  memory MB  cores N  elo RATING  book FILE\n"
           "  egtpath syzygy PATH  perft  divide  xboard  d (the board)  help\n"
           "  eval (the evaluation of the board, term by term)\n"
           "  uci (the UCI protocol from then on)\n");
    if (xboardProtocol2)
        printf("Protocol 2 (--xboard2):\n"
               "  protover 2  ping N  option NAME=VALUE  analyze  . (status)  exit\n"
               "  hint  ? (move now)\n");
}

// The answer to an input line that is neither a command nor move text: the
// designed text with the line and its own line end, or under "--xboard2" the
// error that protocol 2 names, with the line alone.
static void reportUnknownLine(const char* line) {
    if (!xboardProtocol2) {
        printf("UNKNOWN COMMAND: %s\n", line);
        return;
    }
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
    printf("Error (unknown command): %.*s\n", static_cast<int>(length), line);
}

// Plays the move that text names for side, or reports why it cannot: text
// from the input as a line (inputLine), else as a book text. On the UCI side
// only the book loader comes here, and a UCI interface reads its report as an
// info string.
static int playMoveText(char* text, Color side, Move* moveOut, bool inputLine) {
    int m = readMoveText(text, side, 0);
    *moveOut = static_cast<Move>(m);
    if (m == -1) {
        if (inputLine)
            reportUnknownLine(text);
        else
            printf(uciMode ? "info string book text is no move: %s\n" : "UNKNOWN COMMAND: %s\n",
                   text);
        return resultNone;
    }
    if (m == 0) {
        fprintf(stderr, "Illegal move: %s\n", text);
        return resultNone;
    }
    return playGameMove(static_cast<Move>(m));
}

int readAndExecute(Color side) {
    char buffer[256];
    if (pendingLine[0] != 0) {
        memcpy(buffer, pendingLine, sizeof buffer);
        buffer[sizeof buffer - 1] = 0;
    } else if (readInputPiece(buffer, lineReadSize) == nullptr) {
        return resultQuit;
    }
    pendingLine[0] = 0;
    return executeLine(buffer, side);
}

int executeLine(char* buffer, Color side) {
    int r = handleCommand(buffer);
    if (r != resultNone) return r;
    if (isUciLine(buffer)) return resultUci;

    if (positionRejected) {
        // No usable position: tell move text from other text without
        // generating moves (a non-zero expected move only parses the text).
        if (readMoveText(buffer, side, 1) == -1) {
            reportUnknownLine(buffer);
        } else {
            fprintf(stderr, "Illegal move: %s\n", buffer);
        }
        return resultNone;
    }
    Move played;
    return playMoveText(buffer, side, &played, true);
}

int playInputMove(char* text, Color side, Move* moveOut) {
    return playMoveText(text, side, moveOut, false);
}

int handleSearchInput() {
    if (uciMode) return uciSearchInput();
    if (analysisMode) return analysisSearchInput();
    if (!ponderActive) return 1;

    if (readInputPiece(pendingLine, lineReadSize) == nullptr) {
        // End of input: end the ponder search and leave the main loop a "quit".
        strcpy(pendingLine, "quit\n");
        ponderActive = 0;
        return 1;
    }
    // Commands that touch the board or the move lists wait until the expected
    // reply has been taken back, and those that change the hash tables or the
    // threads until every search thread has stopped.
    if (matches(pendingLine, "setboard", 8) || matches(pendingLine, "undo", 4) ||
        matches(pendingLine, "perft", 5) || matches(pendingLine, "divide", 5) ||
        matches(pendingLine, "memory", 6) || matches(pendingLine, "cores", 5) ||
        matches(pendingLine, "egtpath", 7) || isWordLine(pendingLine, "d") ||
        isWordLine(pendingLine, "eval") || (xboardProtocol2 && matches(pendingLine, "option", 6))) {
        ponderActive = 0;
        return 1;
    }

    int r = handleCommand(pendingLine);
    if (r == resultDone && ponderEnabled) {
        if (engineSide != board.sideToMove) ponderActive = 0;
        pendingLine[0] = 0;
        return ponderActive ? 0 : 1;
    }
    ponderActive = 0;
    if (r == resultDone) {
        pendingLine[0] = 0;
        return 1;
    }
    if (r != resultNone) return 1;

    int m = readMoveText(pendingLine, moveColor(ponderMove), ponderMove);
    if (m != 0 && m != -1) {
        pendingLine[0] = 0;
        ponderMove = 0;
        return 0;
    }
    return 1;
}
