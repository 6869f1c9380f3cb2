// SPDX-License-Identifier: GPL-3.0-or-later
#include "tablebases/tablebases.h"

#include <algorithm>
#include <set>
#include <vector>

#include "search/search.h"

#if defined(MARBEVAL_FATHOM)
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tbprobe.h>
#include <unistd.h>
#endif

namespace {

int probeLimit = maxTablebasePieces;
int rule50 = 1;
int fileCount = 0;
int largest = 0;

void updateProbedPieces() { tablebasePieces = fileCount > 0 ? std::min(probeLimit, largest) : 0; }

} // namespace

int tablebaseFileCount() { return fileCount; }
int largestTablebase() { return largest; }

void setTablebaseProbeLimit(int pieces) {
    probeLimit = pieces;
    updateProbedPieces();
}

void setTablebaseProbeDepth(int depth) { tablebaseProbeDepth = depth; }

void setTablebaseRule50(int on) { rule50 = on; }

#if !defined(MARBEVAL_FATHOM)

int setTablebasePath(const std::string&, TablebaseSay) { return 0; }
int probeTablebaseScore(Color, int, int&) { return 0; }
int probeTablebaseRoot(Color, const Move*, int, unsigned char*, int&) { return 0; }

#else

namespace {

// The board in the prober's terms: square 0 is a1, as here.
struct ProbePosition {
    uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
    unsigned ep;
    bool whiteToMove;
};

ProbePosition probePosition(Color side) {
    return {board.colorBoards[White],
            board.colorBoards[Black],
            board.pieceBoards[king],
            board.pieceBoards[queen],
            board.pieceBoards[rook],
            board.pieceBoards[bishop],
            board.pieceBoards[knight],
            board.pieceBoards[pawn],
            static_cast<unsigned>(board.positionFlags & 63),
            side == White};
}

// A value of the tables as the fifty-move setting counts it.
unsigned countedValue(unsigned wdl) {
    if (rule50) return wdl;
    if (wdl == TB_CURSED_WIN) return TB_WIN;
    if (wdl == TB_BLESSED_LOSS) return TB_LOSS;
    return wdl;
}

// The prober's promotion code of a promotion kind.
unsigned promotionCode(PieceKind kind) {
    switch (kind) {
    case queen:
        return TB_PROMOTES_QUEEN;
    case rook:
        return TB_PROMOTES_ROOK;
    case bishop:
        return TB_PROMOTES_BISHOP;
    case knight:
        return TB_PROMOTES_KNIGHT;
    }
    return TB_PROMOTES_NONE;
}

// 1 when move, made by side, checkmates the other side.
int matesAtOnce(Move move, Color side) {
    applyMove(move, side);
    const Bitboard checkers = checkersOf(side ^ 1);
    const int mated = checkers != 0 && countMoves(checkers, side ^ 1) == 0;
    retractMove(move, side);
    return mated;
}

constexpr unsigned char wdlMagic[4] = {0x71, 0xe8, 0x23, 0x5d};
constexpr unsigned char dtzMagic[4] = {0xd7, 0x66, 0x0c, 0xa5};

// The pieces of a table name such as "KQvKR" (counts per side of Q R B N P),
// or 0 when name is no table name of at most maxTablebasePieces pieces.
int tableNamePieces(const std::string& name, int counts[2][5]) {
    static const char letters[] = "QRBNP";
    int side = 0, total = 0;
    for (int s = 0; s < 2; ++s) std::fill(counts[s], counts[s] + 5, 0);
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == 'K' && (i == 0 || name[i - 1] == 'v')) {
            ++total;
        } else if (c == 'v' && side == 0 && i > 0) {
            side = 1;
        } else if (const char* at = c != 0 ? strchr(letters, c) : nullptr; at != nullptr && i > 0) {
            ++counts[side][at - letters];
            ++total;
        } else {
            return 0;
        }
    }
    return side == 1 && total >= 3 && total <= maxTablebasePieces && name[0] == 'K' ? total : 0;
}

// Why a table file cannot be used, or nullptr when it looks like a table:
// the size the tables have (16 more than a multiple of 64) and their magic.
// Only a regular file is opened (opening a FIFO waits for a writer): anything
// else is as incomplete as a folder is.
const char* fileProblem(const std::string& file, bool wdl) {
    struct stat status;
    if (stat(file.c_str(), &status) != 0) return "unreadable";
    if (!S_ISREG(status.st_mode)) return "incomplete";
    FILE* f = fopen(file.c_str(), "rb");
    if (f == nullptr) return "unreadable";
    unsigned char head[4] = {0, 0, 0, 0};
    const size_t got = fread(head, 1, 4, f);
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fclose(f);
    if (got < 4 || size % 64 != 16) return "incomplete";
    if (memcmp(head, wdl ? wdlMagic : dtzMagic, 4) != 0) return "not a table file";
    return nullptr;
}

// True for a file that the prober would wait on when it opens it, such as a
// FIFO: neither a regular file nor a folder.
bool proberWaitsOn(const std::string& file) {
    struct stat status;
    return stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Probes one position of every table named, both sides to move, and its
// distances to zero, so that the prober reads each table's header and maps
// it. This build of the prober readies a table on its first probe without a
// lock, so every table is readied here, before any search thread probes.
void probeEveryTable(const std::set<std::string>& names) {
    // White: king a1, pieces from c1, pawns from c3; Black the mirror image
    // from h8: no piece gives check.
    static const int pieceSquares[2][6] = {{2, 3, 4, 5, 6, 7}, {61, 60, 59, 58, 57, 56}};
    static const int pawnSquares[2][6] = {{18, 19, 20, 21, 22, 23}, {45, 44, 43, 42, 41, 40}};
    static unsigned results[TB_MAX_MOVES];
    for (const std::string& name : names) {
        int counts[2][5];
        if (tableNamePieces(name, counts) == 0) continue;
        uint64_t colour[2] = {uint64_t{1} << 0, uint64_t{1} << 63}, kinds[5] = {0, 0, 0, 0, 0};
        for (int s = 0; s < 2; ++s) {
            int piece = 0, pawns = 0;
            for (int k = 0; k < 5; ++k)
                for (int n = 0; n < counts[s][k]; ++n) {
                    const int square = k == 4 ? pawnSquares[s][pawns++] : pieceSquares[s][piece++];
                    colour[s] |= uint64_t{1} << square;
                    kinds[k] |= uint64_t{1} << square;
                }
        }
        const uint64_t kings = uint64_t{1} << 0 | uint64_t{1} << 63;
        for (const bool white : {true, false}) {
            tb_probe_wdl(colour[0], colour[1], kings, kinds[0], kinds[1], kinds[2], kinds[3],
                         kinds[4], 0, 0, 0, white);
            tb_probe_root(colour[0], colour[1], kings, kinds[0], kinds[1], kinds[2], kinds[3],
                          kinds[4], 0, 0, 0, white, results);
        }
    }
}

// Loads the tables of folder and probes each of names in a child process: 1
// when it ended normally, 0 when the prober crashed or stopped it.
int proberSurvives(const std::string& folder, const std::set<std::string>& names) {
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        if (!tb_init(folder.c_str())) _exit(1);
        probeEveryTable(names);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return 1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Loads the tables of path and readies those of names, with standard output
// and error silenced: the prober prints its own notes there, which are no
// lines of either protocol.
bool loadQuietly(const std::string& path, const std::set<std::string>& names) {
    fflush(stdout);
    fflush(stderr);
    const int savedOut = dup(1), savedErr = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    const bool ok = tb_init(path.c_str());
    if (ok) probeEveryTable(names);
    fflush(stdout);
    fflush(stderr);
    if (savedOut >= 0) dup2(savedOut, 1), close(savedOut);
    if (savedErr >= 0) dup2(savedErr, 2), close(savedErr);
    return ok;
}

} // namespace

int setTablebasePath(const std::string& path, TablebaseSay say) {
    // The prober is never given an empty path: once it holds tables, it keeps
    // them mapped until the next path, and nothing is probed meanwhile.
    fileCount = 0;
    largest = 0;
    updateProbedPieces();
    if (path.empty()) return 0;

    std::set<std::string> files, usableNames;
    std::vector<std::string> problems;
    std::string usable; // the folders whose tables the prober reads safely
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) {
            problems.push_back("no folder " + folder);
            continue;
        }
        std::set<std::string> found, names;
        bool proberWaits = false;
        while (const dirent* entry = readdir(dir)) {
            const std::string file = entry->d_name;
            const size_t dot = file.rfind('.');
            if (dot == std::string::npos) continue;
            const std::string suffix = file.substr(dot);
            if (suffix != ".rtbw" && suffix != ".rtbz") continue;
            int counts[2][5];
            const int pieces = tableNamePieces(file.substr(0, dot), counts);
            if (pieces == 0) continue;
            // A name an earlier folder gave is not used from this one, but
            // the prober still opens it here when it loads this folder.
            if (files.count(file) != 0) {
                if (proberWaitsOn(folder + "/" + file)) {
                    problems.push_back(file + " incomplete");
                    proberWaits = true;
                }
                continue;
            }
            if (const char* problem = fileProblem(folder + "/" + file, suffix == ".rtbw")) {
                problems.push_back(file + " " + problem);
                proberWaits = proberWaits || proberWaitsOn(folder + "/" + file);
                continue;
            }
            found.insert(file);
            names.insert(file.substr(0, dot));
        }
        closedir(dir);
        if (found.empty()) continue;
        // The prober opens every table the folder may hold, one it would
        // wait on too: such a folder is left out.
        if (proberWaits || !proberSurvives(folder, names)) {
            problems.push_back("the prober fails on the tables in " + folder);
            continue;
        }
        files.insert(found.begin(), found.end());
        usableNames.insert(names.begin(), names.end());
        usable += (usable.empty() ? "" : ":") + folder;
    }

    std::string notes;
    for (const std::string& p : problems) notes += (notes.empty() ? "; not used: " : ", ") + p;
    if (files.empty()) {
        say("found 0 tablebases" + notes);
        return 0;
    }
    if (!loadQuietly(usable, usableNames) || TB_LARGEST == 0) {
        say("found 0 tablebases that the prober reads" + notes);
        return 0;
    }
    fileCount = static_cast<int>(files.size());
    largest = static_cast<int>(TB_LARGEST);
    updateProbedPieces();
    say("found " + std::to_string(fileCount) + " tablebases" + notes);
    return fileCount;
}

int probeTablebaseScore(Color side, int ply, int& score) {
    const ProbePosition p = probePosition(side);
    const unsigned wdl = tb_probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops,
                                      p.knights, p.pawns, 0, 0, p.ep, p.whiteToMove);
    if (wdl == TB_RESULT_FAILED) return 0;
    tablebaseHits.fetch_add(1, std::memory_order_relaxed);
    switch (countedValue(wdl)) {
    case TB_WIN:
        score = tablebaseWinScore - ply;
        return tablebaseLower;
    case TB_LOSS:
        score = ply - tablebaseWinScore;
        return tablebaseUpper;
    }
    score = 0;
    return tablebaseExact;
}

int probeTablebaseRoot(Color side, const Move* moves, int count, unsigned char* kept, int& score) {
    const Bitboard occupied = board.colorBoards[White] | board.colorBoards[Black];
    if (tablebasePieces == 0 || (board.positionFlags & castlingRights) != 0 ||
        bitCount(occupied) > tablebasePieces || count <= 0 || count > TB_MAX_MOVES - 1)
        return 0;
    static unsigned results[TB_MAX_MOVES];
    const ProbePosition p = probePosition(side);
    const unsigned root =
        tb_probe_root(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns,
                      static_cast<unsigned>(halfMoveCount()), 0, p.ep, p.whiteToMove, results);
    if (root == TB_RESULT_FAILED || root == TB_RESULT_CHECKMATE || root == TB_RESULT_STALEMATE)
        return 0;

    // Each move's value for side, as the fifty-move setting counts it, and
    // its distance to zero in plies.
    unsigned value[maxMoves];
    unsigned distance[maxMoves];
    for (int i = 0; i < count; ++i) {
        const Move m = moves[i];
        int found = 0;
        for (int j = 0; results[j] != TB_RESULT_FAILED && j < TB_MAX_MOVES; ++j) {
            const unsigned r = results[j];
            if (TB_GET_FROM(r) == static_cast<unsigned>(moveFrom(m)) &&
                TB_GET_TO(r) == static_cast<unsigned>(moveTo(m)) &&
                TB_GET_PROMOTES(r) == promotionCode(movePromotion(m))) {
                value[i] = countedValue(TB_GET_WDL(r));
                distance[i] = TB_GET_DTZ(r);
                found = 1;
                break;
            }
        }
        if (!found) return 0;
    }
    // A mate ends the game whatever the half-move count, which the tables
    // may count against it: the root keeps the mates, scored as mate in one.
    int mates = 0;
    for (int i = 0; i < count; ++i) mates += kept[i] = matesAtOnce(moves[i], side);
    if (mates > 0) {
        tablebaseHits.fetch_add(1, std::memory_order_relaxed);
        score = mateBound - 1;
        return 1;
    }
    unsigned best = 0;
    for (int i = 0; i < count; ++i) best = std::max(best, value[i]);
    // Winning, the shortest way to the next zeroing move; losing, the longest.
    const bool winning = best == TB_WIN || best == TB_CURSED_WIN;
    const bool losing = best == TB_LOSS || best == TB_BLESSED_LOSS;
    unsigned target = winning ? ~0u : 0;
    for (int i = 0; i < count; ++i)
        if (value[i] == best)
            target = winning ? std::min(target, distance[i]) : std::max(target, distance[i]);
    for (int i = 0; i < count; ++i)
        kept[i] = value[i] == best && (!(winning || losing) || distance[i] == target);

    tablebaseHits.fetch_add(1, std::memory_order_relaxed);
    constexpr unsigned shownDistance = 1000;
    const int away = static_cast<int>(std::min(target, shownDistance));
    score = best == TB_WIN    ? tablebaseWinScore - away
            : best == TB_LOSS ? away - tablebaseWinScore
                              : 0;
    return 1;
}

#endif
