// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "notation/notation.h"

int bookEnabled;

namespace {

// Per game: the moves of its first plies, and the engine's side in it (or
// bookGameUnused); per side, the number of games in use.
Move bookLines[bookGames][bookPlies];
int bookLineSide[bookGames];
int bookSideCount[2];

constexpr int wordSize = 64; // 63 characters and the terminator

// Takes game g out of use and out of its side's count.
void dropGame(int g) {
    --bookSideCount[bookLineSide[g]];
    bookLineSide[g] = bookGameUnused;
}

bool isListed(Move m, const Move* legal, int count) {
    for (int i = 0; i < count; ++i)
        if (legal[i] == m) return true;
    return false;
}

// Copies the next blank-separated word of text, starting at pos, into word
// (at most 63 characters; a longer word is cut and its rest skipped) and moves
// pos past it. 0 when no word is left.
int nextWord(const char* text, int& pos, char* word) {
    int used = 0;
    if (sscanf(text + pos, "%63s%n", word, &used) != 1) return 0;
    pos += used;
    while (text[pos] != 0 && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\n' &&
           text[pos] != '\r' && text[pos] != '\v' && text[pos] != '\f')
        ++pos;
    return 1;
}

void readTagLine(const char* line, int game) {
    const int colour = bookTagColor(line);
    if (colour >= 0) bookLineSide[game] = colour;
}

// Stores the result of one move text at bookLines[game][ply] and plays it
// when it is legal; 1 when it was played.
int readBookMove(char* text, Color side, int game, int ply) {
    playInputMove(text, side, &bookLines[game][ply]);
    Move m = bookLines[game][ply];
    return m != 0 && m != static_cast<Move>(-1);
}

// Replays the move line of one game from the start position into
// bookLines[game]; returns the number of plies stored. The line ends at a
// word that does not start with a move number, at '*', after 32 plies, or
// after the first move that fails: the moves after it would be read for a
// side that is not to move, and the book can never reach them anyway.
int readMoveLine(const char* line, int game) {
    setupPosition(startFen);
    char first[wordSize], second[wordSize], text[wordSize];
    int ply = 0, pos = 0;
    while (ply < bookPlies && nextWord(line, pos, first)) {
        if (first[0] < '1' || first[0] > '9') break;
        // White's move follows the move number's full stop (12.Nf3 gives Nf3);
        // a result such as 1-0 or a bare move number holds none.
        if (sscanf(first, "%*[^.].%63[^.]", text) != 1) break;
        if (!readBookMove(text, White, game, ply++)) break;
        if (!nextWord(line, pos, second) || second[0] == '*') break;
        if (!readBookMove(second, Black, game, ply++)) break;
    }
    return ply;
}

} // namespace

int bookTagColor(const char* line) {
    char tag[wordSize], value[wordSize];
    int pos = 0;
    if (!nextWord(line, pos, tag) || !nextWord(line, pos, value)) return -1;
    if (strncmp(value, "\"Marbeva", 8) != 0) return -1;
    return strncmp(tag, "[Black", 6) == 0 ? Black : White;
}

void loadBook() {
    // Only a regular file is read: a FIFO of that name would block the open.
    struct stat status;
    const bool regular = stat(bookFileName, &status) == 0 && S_ISREG(status.st_mode);
    FILE* file = regular ? fopen(bookFileName, "r") : nullptr;
    bookSideCount[White] = bookSideCount[Black] = 0;
    for (int g = 0; g < bookGames; ++g) bookLineSide[g] = bookGameUnused;
    if (file != nullptr) {
        char line[256];
        int game = 0;
        while (game < bookGames && fgets(line, bookReadLimit + 1, file) != nullptr) {
            if (line[0] == '[') {
                readTagLine(line, game);
            } else if (line[0] == '1') {
                int plies = readMoveLine(line, game);
                if (plies < bookPlies) bookLines[game][plies] = 0;
                // A row without a stored ply is not in use: the counts must
                // match the rows that the book choice walks.
                if (plies == 0) bookLineSide[game] = bookGameUnused;
                if (bookLineSide[game] != bookGameUnused) ++bookSideCount[bookLineSide[game]];
                ++game;
            }
        }
        // Tags at the end of the file without a move line name no game.
        if (game < bookGames) bookLineSide[game] = bookGameUnused;
        fclose(file);
    }
    setupPosition(startFen);
    bookEnabled = bookSideCount[White] > 0 || bookSideCount[Black] > 0;
    engineSide = Black;
    maxDepth = 32;
}

void followBookGames(Move played, int p) {
    for (int g = 0; g < bookGames; ++g) {
        if (bookLineSide[g] == bookGameUnused) continue;
        bool follows =
            p >= 1 && p < bookPlies && bookLines[g][p - 1] == played && bookLines[g][p] != 0;
        if (!follows) dropGame(g);
    }
}

// A surviving game whose entry is not a legal move now (a failed book text,
// or a line that ran out) is dropped and another drawn.
Move pickBookMove(Color side, int n, const Move* legal, int count) {
    while (bookSideCount[side] > 0) {
        int k = rand() % bookSideCount[side];
        for (int g = 0; g < bookGames; ++g) {
            if (bookLineSide[g] != side || k-- != 0) continue;
            Move m = n < bookPlies ? bookLines[g][n] : 0;
            if (isListed(m, legal, count)) return m;
            dropGame(g);
            break;
        }
        if (k >= 0) break; // the counts disagree with the rows: stop drawing
    }
    bookEnabled = 0;
    return 0;
}

Move bookGameMove(int game, int ply) { return bookLines[game][ply]; }
int bookGameSide(int game) { return bookLineSide[game]; }
int bookGamesOfSide(Color side) { return bookSideCount[side]; }
