// SPDX-License-Identifier: GPL-3.0-or-later
// The book maker: reads games in PGN as GUIs and databases save them, keeps
// the games the engine played in, replays each with the engine's own move
// reader and writes its tags and first plies in the form the book loader reads.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct PgnGame {
    std::vector<std::pair<std::string, std::string>> tags; // name and value, in file order
    std::vector<std::string> moves; // move texts without move numbers and annotations
    int line = 0;                   // line of the game's first tag or move
    // The first comment after each move, without its braces ("" when none).
    std::vector<std::string> comments;
};

// The games of a PGN text. Comments, variations, numeric annotation glyphs,
// move numbers, results and escape lines are left out; a tag after move text,
// or a result, ends a game.
std::vector<PgnGame> readPgnGames(const std::string& text);
// Appends the whole file ("-": standard input) to text, bytes as they are;
// false when it cannot be opened or a read fails.
bool readWholeFile(const char* name, std::string& text);

// The move text as the engine's move reader takes it (check and annotation
// marks dropped, castling with the letter O, a promotion with its '='), or ""
// when it is neither standard algebraic nor coordinate notation.
std::string readableMove(std::string text);

enum class EntryVerdict { kept, withoutEngine, setUpPosition, noMove };

struct BookEntry {
    EntryVerdict verdict;
    std::string text;    // tag lines, a blank line, the move line and a blank line
    int plies = 0;       // plies on the move line
    int cutAtPly = -1;   // ply of the first unreadable move within the limit, or -1
    std::string badMove; // that move's text
};

// The book entry of one game, replayed from the start position with the
// engine's tables built. Each move is written in standard algebraic notation
// that the engine's reader resolves to the same legal move; the line ends with
// '*' after at most bookPlies plies, fewer if it would pass bookReadLimit.
BookEntry makeBookEntry(const PgnGame& game);

struct BookCounts {
    int games = 0;
    int kept = 0;
    int plies = 0;
    int cut = 0;
    int withoutEngine = 0;
    int setUp = 0;
    int noMove = 0;
    int overLimit = 0; // kept games beyond bookGames, left out
};

// Adds the entries of the games in pgn to book and the figures to counts;
// notes gets one line per game that was cut, naming source and line.
void addToBook(const std::string& pgn, const std::string& source, std::string& book,
               BookCounts& counts, std::string& notes);
// One line: how many games were read, kept (with their plies), cut and left out.
std::string summaryLine(const BookCounts& counts);
