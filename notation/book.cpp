#include <cstdio>
#include <cstring>

#include "notation/notation.h"
#include "protocol/protocol.h"

Move bookLines[1024][32];
int bookLineSide[1024];
int bookSideCount[2];
int bookEnabled;

namespace {

constexpr int bookGames = 1024;
constexpr int bookPlies = 32;
constexpr int notInUse = 2;
constexpr int wordSize = 64; // 63 characters and the terminator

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

// A tag line marks the engine's colour for the next game when its value starts
// with a double quote and the first seven letters of the engine's name.
void readTagLine(const char* line, int game) {
    char tag[wordSize], value[wordSize];
    int pos = 0;
    if (!nextWord(line, pos, tag) || !nextWord(line, pos, value)) return;
    if (strncmp(value, "\"Marbeva", 8) != 0) return;
    bookLineSide[game] = strncmp(tag, "[Black", 6) == 0 ? Black : White;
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

void loadBook() {
    FILE* file = fopen(bookFileName, "r");
    bookSideCount[White] = bookSideCount[Black] = 0;
    for (int g = 0; g < bookGames; ++g) bookLineSide[g] = notInUse;
    if (file != nullptr) {
        char line[256];
        int game = 0;
        while (game < bookGames && fgets(line, 255, file) != nullptr) {
            if (line[0] == '[') {
                readTagLine(line, game);
            } else if (line[0] == '1') {
                int plies = readMoveLine(line, game);
                if (plies < bookPlies) bookLines[game][plies] = 0;
                // A row without a stored ply is not in use: the counts must
                // match the rows that the book choice walks.
                if (plies == 0) bookLineSide[game] = notInUse;
                if (bookLineSide[game] != notInUse) ++bookSideCount[bookLineSide[game]];
                ++game;
            }
        }
        // Tags at the end of the file without a move line name no game.
        if (game < bookGames) bookLineSide[game] = notInUse;
        fclose(file);
    }
    setupPosition(startFen);
    bookEnabled = bookSideCount[White] > 0 || bookSideCount[Black] > 0;
    engineSide = Black;
    maxDepth = 32;
}
