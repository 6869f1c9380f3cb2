// SPDX-License-Identifier: GPL-3.0-or-later
// Program start-up, the main loop, the command interpreter, game moves with
// adjudication, and perft.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/search.h"

// Result codes of the line-level routines, and of playGameMove for a move
// that ends the game (the one that is mated: resultWhiteMated + its colour).
enum ResultCode : int {
    resultRemove = -4,
    resultNew = -3,
    resultQuit = -2,
    resultNone = -1,
    resultDone = 0,
    resultRepetition = 1,
    resultFiftyMoves = 2,
    resultInsufficient = 3,
    resultStalemate = 4,
    resultWhiteMated = 5,
    resultBlackMated = 6,
    resultUci = -5, // the line "uci": the process speaks UCI from now on
};

// What the search calls in this layer (currentMillis, inputAvailable,
// handleSearchInput, playGameMove, noMoveResult, playInputMove) is declared
// in search/search.h.

inline constexpr const char* featureLine =
    "feature setboard=1 myname=\"Marbeval 5.3.2 QV\" colors=0 analyze=0 done=1\n";

// Set by the command-line word "--xboard2": "protover 2" is answered with the
// protocol-2 features (ping, analysis, memory, cores, the options), and their
// commands are understood. Without it every exchange is the designed one.
inline int xboardProtocol2 = 0;
constexpr const char* xboardProtocol2Word = "--xboard2";
// Set by "analyze" (with xboardProtocol2) until "exit": the engine analyses
// every position it is given and plays no side.
inline int analysisMode = 0;
// The protocol-2 commands: xboard (nothing), protover, ping, option, analyze,
// exit, "." and rejected. resultNone for any other line.
int handleProtocol2Command(char* line);
// Reports a message of the engine as a comment line "# TEXT", which xboard
// keeps in its debug output and shows no dialog for.
void tellComment(const std::string& text);
// The "help" answer of the xboard side: its commands, with the protocol-2
// ones under "--xboard2".
void printXboardHelp();
// In analysis mode: analyses the position unless its analysis already ran to
// its end; plays neither side.
void analyzeIfDue();
// Reads one line during an analysis: answers "." and "ping" at once and goes
// on (0); any other line is kept in pendingLine and stops the analysis (1).
int analysisSearchInput();

// Answers the command-line words "-h", "--help", "--version" and "bench",
// which print and end the process, and refuses other words that begin with
// "--" (status 2): returns the exit status, or -1 for any other command line,
// which is the engine's to apply.
int answerCommandLine(int argc, char** argv);
// Start-up in its fixed order: unbuffered standard streams, the interrupt
// signal ignored, every table built and the book loaded. Runs once per process.
void initializeEngine();
// Applies the "[--elo N] [-sd [depth [fen]]]" command line.
void applyCommandLine(int argc, char** argv);
// One line naming the engine and its "help", printed only when standard input
// and output are both a terminal: a person, not an interface, is there.
void greetAtTerminal();
// Runs the main loop until "quit" or the end of input; returns the exit status.
int mainLoop();

// Set when the last position text was refused: moves and "go" are refused
// until the next "new" or a position text that can be set up.
inline int positionRejected = 0;
// Sets up the position from FEN text; on text that cannot be placed it prints
// "tellusererror Illegal position", stops the engine playing and returns 0.
int setupBoardText(const char* text);
// Makes the file that text names (blanks around it dropped) the Polyglot book;
// no name leaves no book. A file that cannot be used gets a "telluser" line.
void setBookFile(const char* text);
// Sets up the position from FEN text; 1 when it is one that a game reaches.
// Prints nothing and leaves positionRejected alone.
int setupPlayablePosition(const char* text);

// Reads a decimal number as "%d" would (leading blanks, a sign), limited to
// the int range; returns the text after it, or nullptr (value untouched) when
// the text does not begin with a number.
const char* readInt(const char* text, int& value);

// 1 when the line is word alone, blanks and the line end around it allowed.
int isWordLine(const char* line, const char* word);
// The FEN placement field of 64 piece letters, a1 first (0: an empty square).
std::string fenPlacement(const char (&letters)[64]);
// Which en-passant square a FEN names: the one the board holds after any
// double step, or only one a pawn of the side to move stands beside to take.
enum class EnPassantField { asHeld, whenTakeable };
// The position as FEN text: castling rights as KQkq, or with Chess960 castling
// as the rooks' files (Shredder-FEN); both counters.
// Example: after 1.e4, "... b KQkq e3 0 1" as held, "... b KQkq - 0 1" when takeable.
std::string positionFen(EnPassantField enPassantField = EnPassantField::asHeld);
// The board for a person ("d"): the eight ranks with their labels, then the
// FEN, the side to move and the position key.
void printBoardText();
// The evaluation of the board for a person ("eval"): the designed
// evaluation's terms for each side and its total, then the network's score,
// all from White's view, and the evaluation the searches use.
void printEvaluation();

int handleCommand(char* line);
int readAndExecute(Color side);
// Executes one line already read: a command, or else move text for side.
int executeLine(char* line, Color side);
// What the main loop does after a line: a new game for "new", two plies back
// for "remove", no more moves by the engine after a move that ended the game.
void actOnLineResult(int result);
// Counts the leaves of the legal move tree; listing prints one line per root
// move: 1 "move count", perftListWithColon "move: count".
constexpr int perftListWithColon = 2;
unsigned long long perftCount(Color side, int depth, int listing);
// perftCount for the commands: a line waiting on standard input ends the count,
// unread. 1 with the count when it ran to the end; 0 when stopped, with no line
// printed for the root move or depth in progress.
int perftUntilInput(Color side, int depth, int listing, unsigned long long& count);
// perftCount that asks stop, now and then, whether to end: 1 with the count
// when it ran to the end, 0 when stop said so.
int perftUntil(Color side, int depth, int listing, bool (*stop)(), unsigned long long& count);

// Standard input, read with read() into a buffer of this layer, so that a
// poll (inputAvailable) takes in what has come without waiting for the rest
// of a line. The next piece of a line, as fgets(buffer, size, stdin) reads
// it: at most size - 1 characters, up to and including the line end; nullptr
// at the end of input with nothing read.
char* readInputPiece(char* buffer, int size);
// The next line without its end, cut at 256 KB (the rest of it is dropped);
// 0 at the end of input with nothing read.
int readInputLine(std::string& line);
// Drops whatever the input buffer holds, for a standard input put in place of
// the one read so far.
void forgetInput();
#if defined(__EMSCRIPTEN__)
// The WebAssembly build's input (protocol/webio.cpp), which the readers above
// take in place of standard input: up to size bytes of the text handed over
// by the page's worker or the Node.js entry; 0 at the end of input, -1 when
// nothing waits and block is not set. It lets the JavaScript event loop run
// while it waits, and now and then when it does not.
long readHostInput(char* buffer, unsigned long size, bool block);
#endif

// The UCI front end. uciMode is set once the line "uci" has arrived, and
// stays set: result lines are not printed and the search reports UCI info.
inline int uciMode = 0;
constexpr int defaultMoveOverhead = 10;
constexpr int maxMoveOverhead = 5000;
struct UciOptions {
    int ponder = 0;
    int ownBook = 1;
    int multiPV = 1;
    int moveOverhead = defaultMoveOverhead;
};
inline UciOptions uciOptions;
// 1 when the line is the word "uci" alone (blanks around it allowed).
int isUciLine(const char* line);
// Switches to UCI and answers "uci" (identification, options, "uciok").
void startUciSession();
// startUciSession, then reads and runs UCI lines until "quit" or the end of
// input; returns the exit status.
int uciLoop();
// Runs one UCI line; a "go" returns after its "bestmove". resultQuit after
// "quit" (also one read during the search), else resultDone.
int executeUciLine(const char* line);
// Makes the next "position" set its position up anew (after a change of the
// book setting, for one).
void forgetPositionText();
// The UCI half of handleSearchInput: reads one line during a search and
// returns 1 when the search must stop.
int uciSearchInput();

// Openings for self-play and for OpenBench's "genfens" (protocol/genfens.cpp).
// A small generator for openings and games: splitmix64 steps.
struct OpeningRandom {
    uint64_t state;
    uint64_t next();
    // A number in 0 .. n - 1 (n > 0).
    uint64_t below(uint64_t n) { return next() % n; }
};
// Searches the position as it stands to a node limit with one thread,
// printing nothing and playing nothing: the best move (0 when there is no
// legal move) and its score for the side to move. The search state of earlier
// searches is kept; call forgetSearches first for a search of its own.
Move searchToNodes(uint64_t nodes, int& score);
struct OpeningSettings {
    const std::vector<std::string>* book = nullptr; // FEN or EPD lines, or none
    int randomPlies = 8;        // random legal plies after the book line or the start
    int scoreLimit = 400;       // a short search's score beyond this rejects the opening
    uint64_t checkNodes = 2000; // nodes of that search
};
// Sets up an opening drawn with random: a book line (when there is a book)
// followed by randomPlies random legal plies, kept when the side to move has a
// legal move and a short search from a fresh state scores it within
// scoreLimit; returns its FEN. After maxOpeningTries refusals the last
// position drawn is taken.
constexpr int maxOpeningTries = 1000;
std::string drawOpening(OpeningRandom& random, const OpeningSettings& settings);
// The lines of an EPD or FEN file, each cut to the four position fields and
// the two counters when they follow; blank lines and lines starting with '#'
// left out. False when the file cannot be read.
bool readOpeningLines(const char* name, std::vector<std::string>& lines);
// The engine's answer to OpenBench's "genfens N seed S book FILE|None [plies
// K] [limit CP]" command-line argument: N lines "info string genfens FEN",
// the same for the same seed. Arguments "setoption name X value Y" before it
// are applied first; a "quit" after it is accepted. -1 when no argument is a
// genfens command, else the exit status.
int answerGenfens(int argc, char** argv);
