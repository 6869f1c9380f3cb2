// SPDX-License-Identifier: GPL-3.0-or-later
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "notation/notation.h"
#include "protocol/options.h"
#include "protocol/protocol.h"
#include "tablebases/tablebases.h"

namespace {

// The legal moves of the position analysed last, its key, whether that
// analysis ran to its end (a mate or the depth limit) rather than being
// stopped by a line, and when it ended.
int analysisMoveCount = 0;
uint64_t analysedKey = 0;
int analysisFinished = 0;
int64_t analysisEndMillis = 0;

int startsWith(const char* line, const char* word) {
    return strncmp(line, word, strlen(word)) == 0;
}

// The line without its end and the blanks before it.
std::string trimmed(const char* text) {
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

void tellUser(const std::string& text) { printf("telluser %s\n", text.c_str()); }

// What the table path said last, kept to be told once its outcome is known.
std::string tableReport;
void keepTableReport(const std::string& text) { tableReport = text; }

// "option NAME=VALUE". The table path that the person sets in the engine
// settings tells its count in a comment, and in a dialog only when it finds
// no table to use.
// What went well (a network read) is a comment, too: xboard sends the
// settings it keeps at every start.
void setOptionLine(const std::string& text) {
    const std::string name = text.substr(0, text.find('='));
    optionNote = tellComment;
    if (strcasecmp(name.c_str(), "SyzygyPath") != 0) {
        setXboardOption(text, tellUser);
    } else {
        tableReport.clear();
        setXboardOption(text, keepTableReport);
        if (!tableReport.empty()) (tablebaseFileCount() > 0 ? tellComment : tellUser)(tableReport);
    }
    optionNote = nullptr;
}

// Nodes of the search behind "hint" when no ponder move is at hand: a fraction
// of a second.
constexpr uint64_t hintNodes = 400000;

// The move the engine expects of the side to move: the reply it ponders on,
// else the best move of a short search that prints nothing; 0 when there is none.
Move expectedMove() {
    if (ponderActive) return ponderMove;
    if (positionRejected) return 0;
    const int post = postOutput;
    postOutput = 0;
    searchLimits = SearchLimits{};
    searchLimits.nodes = hintNodes;
    int moveCount = 0;
    analyzePosition(maxDepth, moveCount);
    waitForHelpers();
    searchLimits = SearchLimits{};
    postOutput = post;
    return moveCount > 0 ? legalLineMove(board.sideToMove, 0) : 0;
}

// "Hint: MOVE", or nothing when no move can be suggested.
void answerHint() {
    const Move m = expectedMove();
    if (m == 0) return;
    printf("Hint: ");
    printMove(m);
    putchar('\n');
}

void announceFeatures() {
    // egt: xboard sends "egtpath syzygy PATH" for the tables it is given.
    printf("feature ping=1 memory=1 smp=1 analyze=1 sigint=0 setboard=1 colors=0 "
           "myname=\"Marbeval 5.3.2 QV\"%s\n",
           tablebasesBuilt ? " egt=\"syzygy\"" : "");
    for (int i = 0; i < optionCount; ++i)
        if (!engineOptions[i].xboardCommand && !engineOptions[i].uciOnly)
            printf("%s\n", xboardOptionLine(engineOptions[i]).c_str());
    printf("feature done=1\n");
}

// "pong N" for "ping N".
void answerPing(const char* line) {
    const std::string argument = trimmed(line + 4);
    size_t from = argument.find_first_not_of(' ');
    printf("pong %s\n", from == std::string::npos ? "" : argument.c_str() + from);
}

int isStatusRequest(const char* line) { return trimmed(line) == "."; }

// "stat01: TIME NODES PLY MOVESLEFT MOVES MOVE": centiseconds, nodes and depth
// of the analysis, the root moves still to search in this pass, all of them,
// and the one being searched.
void printStatus(int64_t elapsed) {
    int left = analysisMoveCount - currentRootMoveNumber;
    if (left < 0) left = 0;
    printf("stat01: %lld %llu %d %d %d", static_cast<long long>(elapsed / 10),
           static_cast<unsigned long long>(searchedNodes()), searchThread.iterationDepth, left,
           analysisMoveCount);
    if (currentRootMove != 0) {
        putchar(' ');
        printMove(currentRootMove);
    }
    putchar('\n');
}

} // namespace

void tellComment(const std::string& text) { printf("# %s\n", text.c_str()); }

int handleProtocol2Command(char* line) {
    if (startsWith(line, "xboard")) return resultDone;
    if (startsWith(line, "protover")) {
        int version = 0;
        if (readInt(line + 8, version) != nullptr && version >= 2) announceFeatures();
        return resultDone;
    }
    if (startsWith(line, "ping")) {
        answerPing(line);
        return resultDone;
    }
    if (startsWith(line, "option ")) {
        setOptionLine(trimmed(line + 7));
        // A new setting (MultiPV, for one) starts the analysis again.
        analysisFinished = 0;
        return resultDone;
    }
    if (startsWith(line, "hint")) {
        answerHint();
        return resultDone;
    }
    // "?" (move now) when no search runs: nothing to do.
    if (isWordLine(line, "?")) return resultDone;
    if (startsWith(line, "analyze")) {
        analysisMode = 1;
        analysisFinished = 0;
        engineSide = noSide;
        return resultDone;
    }
    if (startsWith(line, "exit")) {
        analysisMode = 0;
        return resultDone;
    }
    if (isStatusRequest(line)) {
        if (analysisMode) printStatus(analysisEndMillis - searchStartTime);
        return resultDone;
    }
    if (startsWith(line, "rejected")) return resultDone;
    return resultNone;
}

void analyzeIfDue() {
    engineSide = noSide;
    const uint64_t key = positionKey(board.sideToMove);
    if (positionRejected || (analysisFinished && key == analysedKey)) return;
    analysedKey = key;
    // MultiPV: that many best moves, each with its thinking line.
    searchLimits.multiPV = thinkingLineCount = uciOptions.multiPV;
    analysisFinished = !analyzePosition(maxDepth, analysisMoveCount);
    searchLimits.multiPV = thinkingLineCount = 1;
    analysisEndMillis = currentMillis();
}

int analysisSearchInput() {
    if (readInputPiece(pendingLine, sizeof pendingLine - 1) == nullptr) {
        strcpy(pendingLine, "quit\n");
        return 1;
    }
    if (isStatusRequest(pendingLine)) {
        printStatus(currentMillis() - searchStartTime);
    } else if (isWordLine(pendingLine, "?")) {
        // Move now: an analysis has no move to make.
    } else if (startsWith(pendingLine, "ping")) {
        answerPing(pendingLine);
    } else {
        return 1;
    }
    pendingLine[0] = 0;
    return 0;
}
