// SPDX-License-Identifier: GPL-3.0-or-later
// Openings drawn at random, for the data program's self-play and for
// OpenBench's "genfens" workloads, and the silent node-limited search both use.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "protocol/options.h"
#include "protocol/protocol.h"

uint64_t OpeningRandom::next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

Move searchToNodes(uint64_t nodes, int& score) {
    const int savedUci = uciOutput, savedPost = postOutput;
    uciOutput = 0;
    postOutput = 0;
    searchLimits = SearchLimits{};
    searchLimits.nodes = nodes;
    // Polls often enough that the limit is kept to within a few dozen nodes.
    pollMask = 63;
    softTimeLimit = hardTimeLimit = ~uint64_t{0};
    searchStartTime = currentMillis();
    int fromBook = 0;
    const Move best = chooseMove(deepestPly, 0, fromBook);
    waitForHelpers();
    int depth = searchThread.iterationDepth;
    if (depth > deepestPly) depth = deepestPly;
    score = best == 0 ? 0 : searchThread.iterationScore[depth];
    pollMask = pollInterval - 1;
    searchLimits = SearchLimits{};
    uciOutput = savedUci;
    postOutput = savedPost;
    return best;
}

namespace {

// Plays a move outside any game record: the history entry and the key of the
// new position are kept, so that repetitions within the opening are seen.
void playOpeningMove(Move m) {
    applyMove(m, board.sideToMove);
    board.sideToMove ^= 1;
    board.keyHistory[plyIndex()] = positionKey(board.sideToMove);
}

bool isNumber(const std::string& word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

void sayOnStdout(const std::string& text) { printf("info string %s\n", text.c_str()); }

} // namespace

namespace {

struct DrawnOpening {
    std::string fen;
    bool kept = false; // the short search scored it within the limit
};

// drawOpening's work, within the attempts left in tries (each one taken off).
DrawnOpening drawWithin(OpeningRandom& random, const OpeningSettings& settings, int& tries) {
    const bool withBook = settings.book != nullptr && !settings.book->empty();
    DrawnOpening drawn;
    for (; tries > 0 && !drawn.kept; --tries) {
        const std::string& start = withBook ? (*settings.book)[random.below(settings.book->size())]
                                            : std::string(startFen);
        if (!setupPlayablePosition(start.c_str())) continue;
        bool dead = false;
        for (int ply = 0; ply < settings.randomPlies && !dead; ++ply) {
            genMoves(checkersOf(board.sideToMove), board.sideToMove, 0, 1, 1);
            const int count = moveLists.plyMoveCount[0];
            if (count == 0) {
                dead = true;
                break;
            }
            playOpeningMove(moveLists.plyMoves[0][random.below(static_cast<uint64_t>(count))]);
        }
        if (dead || countMoves(checkersOf(board.sideToMove), board.sideToMove) == 0) continue;
        // An en-passant square no pawn can take would make a new opening of the same one.
        drawn.fen = positionFen(EnPassantField::whenTakeable);
        forgetSearches();
        int score = 0;
        searchToNodes(settings.checkNodes, score);
        drawn.kept = score >= -settings.scoreLimit && score <= settings.scoreLimit;
    }
    if (drawn.fen.empty()) drawn.fen = startFen;
    setupPosition(drawn.fen.c_str());
    return drawn;
}

} // namespace

std::string drawOpening(OpeningRandom& random, const OpeningSettings& settings) {
    int tries = maxOpeningTries;
    return drawWithin(random, settings, tries).fen;
}

bool readOpeningLines(const char* name, std::vector<std::string>& lines) {
    // Only a regular file is read: a FIFO would block the open, a device
    // such as /dev/zero never ends.
    struct stat status;
    if (stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    FILE* file = fopen(name, "r");
    if (file == nullptr) return false;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, file) != nullptr) {
        std::istringstream words(buffer);
        std::vector<std::string> fields;
        std::string w;
        while (fields.size() < 6 && words >> w) fields.push_back(w);
        if (fields.size() < 4 || fields[0][0] == '#') continue;
        std::string line = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3];
        if (fields.size() == 6 && isNumber(fields[4]) && isNumber(fields[5]))
            line += " " + fields[4] + " " + fields[5];
        lines.push_back(line);
    }
    fclose(file);
    return true;
}

int answerGenfens(int argc, char** argv) {
    int at = -1;
    for (int i = 1; i < argc && at < 0; ++i)
        if (strncmp(argv[i], "genfens", 7) == 0 && (argv[i][7] == ' ' || argv[i][7] == 0)) at = i;
    if (at < 0) return -1;

    std::istringstream words(argv[at] + 7);
    long long count = -1;
    unsigned long long seed = 0;
    std::string bookName = "None";
    OpeningSettings settings;
    settings.scoreLimit = 200;
    int plies = -1;
    // The value of a word that takes a number: a plain decimal, no sign.
    auto number = [](const std::string& word, const std::string& value, unsigned long long& n) {
        errno = 0;
        n = strtoull(value.c_str(), nullptr, 10);
        if (isNumber(value) && errno == 0) return true;
        fprintf(stderr, "marbeval: genfens: %s %s is no number\n", word.c_str(), value.c_str());
        return false;
    };
    std::string w;
    while (words >> w) {
        std::string value;
        unsigned long long n = 0;
        if ((w == "seed" || w == "plies" || w == "limit") && words >> value) {
            if (!number(w, value, n)) return 2;
            if (w == "seed") seed = n;
            if (w == "plies") plies = static_cast<int>(n < 200 ? n : 200);
            if (w == "limit") settings.scoreLimit = static_cast<int>(n < 30000 ? n : 30000);
        } else if (w == "book" && words >> value) {
            bookName = value;
        } else if (count < 0 && isNumber(w)) {
            count = atoll(w.c_str());
        }
    }
    if (count < 0) {
        fprintf(stderr, "marbeval: genfens needs a count: \"genfens N seed S book FILE|None\"\n");
        return 2;
    }

    initializeEngine();
    // No line on standard input may reach the searches.
    int fds[2];
    if (pipe(fds) == 0) dup2(fds[0], 0);
    for (int i = 1; i < at; ++i) {
        std::istringstream line(argv[i]);
        std::string first, nameWord, word;
        if (!(line >> first) || first != "setoption" || !(line >> nameWord) || nameWord != "name")
            continue;
        std::string name, value;
        bool inValue = false;
        while (line >> word) {
            if (!inValue && word == "value") {
                inValue = true;
                continue;
            }
            std::string& part = inValue ? value : name;
            part += (part.empty() ? "" : " ") + word;
        }
        setEngineOption(name, value, sayOnStdout);
    }

    std::vector<std::string> book;
    if (bookName != "None" && bookName != "none") {
        struct stat status;
        if (stat(bookName.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            fprintf(stderr, "marbeval: genfens: book %s is not a file\n", bookName.c_str());
            return 1;
        }
        if (!readOpeningLines(bookName.c_str(), book) || book.empty()) {
            fprintf(stderr, "marbeval: genfens: no openings in %s\n", bookName.c_str());
            return 1;
        }
        settings.book = &book;
    }
    settings.randomPlies = plies >= 0 ? plies : book.empty() ? 8 : 4;

    OpeningRandom random{seed};
    std::set<std::string> given;
    // A line costs at most the attempts of one draw, its redraws included,
    // so that it comes within a few seconds whatever the book: OpenBench
    // stops a worker that stays silent for long. A line that runs out takes
    // the last opening drawn, refused or repeated as it may be.
    long long repeated = 0, refused = 0;
    for (long long n = 0; n < count; ++n) {
        int tries = maxOpeningTries;
        DrawnOpening drawn = drawWithin(random, settings, tries);
        for (int again = 0; given.count(drawn.fen) != 0 && again < 100 && tries > 0; ++again)
            drawn = drawWithin(random, settings, tries);
        repeated += given.count(drawn.fen);
        refused += !drawn.kept;
        given.insert(drawn.fen);
        printf("info string genfens %s\n", drawn.fen.c_str());
    }
    if (repeated > 0 || refused > 0)
        fprintf(stderr,
                "marbeval: genfens: %lld of %lld openings repeat an earlier one, %lld score beyond "
                "the limit of %d: the book and plies give too few\n",
                repeated, count, refused, settings.scoreLimit);
    return 0;
}
