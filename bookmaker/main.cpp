// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bookmaker/bookmaker.h"
#include "notation/notation.h"

namespace {

constexpr const char* usage =
    "Usage: marbeval-book [GAMES.pgn...] > marbevalbook.pgn\n"
    "\n"
    "Reads games in PGN (standard input when no file is named, or for \"-\"),\n"
    "keeps the games the engine played in, and writes their tags and first 32\n"
    "plies on standard output in the form of the engine's opening book. Every\n"
    "move written is replayed and legal; a game is cut before a move that is\n"
    "not. Write to a new file: the engine reads marbevalbook.pgn from its\n"
    "working directory.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usage, stdout);
        return 0;
    }
    buildTables();
    const char* standardInput[] = {"-"};
    const char* const* names = argc >= 2 ? argv + 1 : standardInput;
    const int count = argc >= 2 ? argc - 1 : 1;

    std::string book, notes;
    BookCounts counts;
    int status = 0;
    for (int i = 0; i < count; ++i) {
        std::string text;
        if (!readWholeFile(names[i], text)) {
            fprintf(stderr, "marbeval-book: %s: %s\n", names[i], strerror(errno));
            status = 1;
            continue;
        }
        addToBook(text, strcmp(names[i], "-") == 0 ? "<stdin>" : names[i], book, counts, notes);
    }
    fwrite(book.data(), 1, book.size(), stdout);
    for (size_t start = 0; start < notes.size();) {
        const size_t end = notes.find('\n', start);
        fprintf(stderr, "marbeval-book: %s\n", notes.substr(start, end - start).c_str());
        start = end + 1;
    }
    fprintf(stderr, "marbeval-book: %s\n", summaryLine(counts).c_str());
    return status;
}
