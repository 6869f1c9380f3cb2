// SPDX-License-Identifier: GPL-3.0-or-later
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bookmaker/bookmaker.h"
#include "datagen/datagen.h"
#include "protocol/options.h"
#include "tablebases/tablebases.h"

namespace {

constexpr const char* usage =
    "Usage: marbeval-datagen -o OUT [options]           self-play training records\n"
    "       marbeval-datagen --from-pgn GAMES.pgn... -o OUT [--engine NAME] [--append]\n"
    "       marbeval-datagen --stats FILE | --dump FILE [--limit N]\n"
    "\n"
    "Plays the engine against itself at a fixed number of nodes a move on\n"
    "every core and writes its quiet positions as 32-byte records (score and\n"
    "result from the side to move's view) to OUT; OUT.state lets a stopped run\n"
    "go on. SIGINT or SIGTERM stops it cleanly.\n"
    "\n"
    "  -o, --output OUT     the records file\n"
    "  --threads N          worker processes (default: every core this may use)\n"
    "  --nodes N            nodes a move (default 5000)\n"
    "  --seed S             the run's seed (default: from the clock, printed);\n"
    "                       game k depends only on the seed, k and the options\n"
    "  --book FILE          openings from the EPD/FEN lines of FILE, then\n"
    "                       --random-plies random plies (default 4 with a book)\n"
    "  --random-plies N     random legal plies of the opening (default 8)\n"
    "  --opening-limit CP   refuse openings a short search scores beyond CP (400)\n"
    "  --max-plies N        a game this long after its opening is a draw (400)\n"
    "  --games N            stop after game N of the seed\n"
    "  --positions N        stop once the run has written N records\n"
    "  --hours H            stop after H hours (a fraction too: 0.5)\n"
    "  --syzygy PATH        Syzygy tables: the search uses them and they decide\n"
    "                       the game once few enough pieces are left\n"
    "  --option NAME=VALUE  an engine option, set in every worker (repeatable)\n"
    "  --resume             go on with the run that OUT.state describes\n"
    "  --append             add the games of another seed to an existing OUT\n"
    "  --quiet              no progress lines\n"
    "\n"
    "  --from-pgn FILES     records from PGN games whose move comments carry the\n"
    "                       mover's score (\"{+0.35/12 0.101s}\"), for the moves of\n"
    "                       the side whose White or Black tag starts with the\n"
    "                       engine's name (--engine, default Marbeval)\n"
    "  --stats FILE         counts, results and scores of a records file\n"
    "  --dump FILE          one line per record: FEN, score, result\n";

bool readRecords(const char* name, std::vector<TrainingRecord>& records) {
    std::string bytes;
    if (!readWholeFile(name, bytes)) return false;
    records.resize(bytes.size() / recordBytes);
    for (size_t i = 0; i < records.size(); ++i)
        memcpy(records[i].data(), bytes.data() + i * recordBytes, recordBytes);
    return true;
}

int usableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

int showStats(const char* name) {
    std::vector<TrainingRecord> records;
    if (!readRecords(name, records)) {
        fprintf(stderr, "marbeval-datagen: %s: %s\n", name, strerror(errno));
        return 1;
    }
    // Results by the side to move and by White's view; a result byte other
    // than -1, 0 or 1 is counted apart, in neither.
    uint64_t results[3] = {}, whiteResults[3] = {}, badResults = 0;
    uint64_t sides[2] = {}, scoreBands[8] = {}, pieceBands[5] = {};
    double absolute = 0;
    constexpr int bandLimits[7] = {25, 50, 100, 200, 400, 800, 1600};
    for (const TrainingRecord& r : records) {
        const RecordFields f = decodeRecord(r);
        if (f.result >= -1 && f.result <= 1) {
            ++results[f.result + 1];
            ++whiteResults[(f.side == White ? f.result : -f.result) + 1];
        } else {
            ++badResults;
        }
        ++sides[f.side];
        const int a = std::abs(f.score);
        absolute += a;
        int band = 0;
        while (band < 7 && a >= bandLimits[band]) ++band;
        ++scoreBands[band];
        ++pieceBands[f.pieceCount > 32 ? 4 : (f.pieceCount - 1) / 8];
    }
    const double n = records.empty() ? 1 : static_cast<double>(records.size());
    const double decided = records.size() == badResults ? 1 : records.size() - badResults;
    printf("records %zu\n", records.size());
    printf("results (White's view) white wins %.1f%% draws %.1f%% black wins %.1f%%\n",
           100 * whiteResults[2] / decided, 100 * whiteResults[1] / decided,
           100 * whiteResults[0] / decided);
    printf("results (side to move) wins %.1f%% draws %.1f%% losses %.1f%%\n",
           100 * results[2] / decided, 100 * results[1] / decided, 100 * results[0] / decided);
    if (badResults > 0)
        printf("bad results %llu records (a result byte not -1, 0 or 1; in no share above)\n",
               static_cast<unsigned long long>(badResults));
    printf("side to move white %.1f%% black %.1f%%\n", 100 * sides[0] / n, 100 * sides[1] / n);
    printf("mean |score| %.1f\n", absolute / n);
    printf("|score| <25 %.1f%%", 100 * scoreBands[0] / n);
    for (int b = 1; b < 8; ++b) printf("  >=%d %.1f%%", bandLimits[b - 1], 100 * scoreBands[b] / n);
    printf("\npieces 1-8 %.1f%%  9-16 %.1f%%  17-24 %.1f%%  25-32 %.1f%%\n",
           100 * pieceBands[0] / n, 100 * pieceBands[1] / n, 100 * pieceBands[2] / n,
           100 * pieceBands[3] / n);
    return 0;
}

int dumpRecords(const char* name, long long limit) {
    std::vector<TrainingRecord> records;
    if (!readRecords(name, records)) {
        fprintf(stderr, "marbeval-datagen: %s: %s\n", name, strerror(errno));
        return 1;
    }
    for (size_t i = 0; i < records.size() && (limit < 0 || static_cast<long long>(i) < limit);
         ++i) {
        const RecordFields f = decodeRecord(records[i]);
        printf("%s | %d | %d\n", recordFen(records[i]).c_str(), f.score, f.result);
    }
    return 0;
}

int fromPgn(const std::vector<std::string>& files, const std::string& out,
            const std::string& engine, bool append) {
    struct stat st;
    const bool exists = stat(out.c_str(), &st) == 0 && st.st_size > 0;
    if (exists && !append) {
        fprintf(stderr, "marbeval-datagen: %s exists; --append adds to it\n", out.c_str());
        return 2;
    }
    std::vector<TrainingRecord> records;
    PgnRecordCounts counts;
    int status = 0;
    for (const std::string& name : files) {
        std::string text;
        if (!readWholeFile(name.c_str(), text)) {
            fprintf(stderr, "marbeval-datagen: %s: %s\n", name.c_str(), strerror(errno));
            status = 1;
            continue;
        }
        pgnRecords(text, engine, records, counts);
    }
    FILE* f = fopen(out.c_str(), exists ? "r+b" : "wb");
    if (f == nullptr) {
        fprintf(stderr, "marbeval-datagen: %s: %s\n", out.c_str(), strerror(errno));
        return 1;
    }
    // Whole records only: part of one at the end is cut off.
    if (exists && ftruncate(fileno(f), st.st_size / recordBytes * recordBytes) != 0) status = 1;
    fseek(f, 0, SEEK_END);
    for (const TrainingRecord& r : records) fwrite(r.data(), 1, r.size(), f);
    if (fclose(f) != 0) status = 1;
    fprintf(stderr,
            "marbeval-datagen: %d games read, %d gave records, %d left out (no result, another "
            "variant, no %s side or an impossible FEN), %d cut at an unreadable move; %d records\n",
            counts.games, counts.used, counts.skipped, engine.c_str(), counts.badMoves,
            counts.records);
    return status;
}

bool readNumber(const char* text, unsigned long long& value) {
    char* end = nullptr;
    errno = 0;
    value = strtoull(text, &end, 10);
    return end != text && *end == 0 && errno == 0 && text[0] != '-';
}

// A plain positive decimal ("2", "0.5", ".25"): no sign, unit, exponent or
// "inf".
bool readHours(const char* text, double& hours) {
    const size_t digits = strspn(text, "0123456789");
    const size_t fraction = text[digits] == '.' ? strspn(text + digits + 1, "0123456789") : 0;
    const size_t length = digits + (text[digits] == '.' ? 1 + fraction : 0);
    if (digits + fraction == 0 || text[length] != 0) return false;
    hours = strtod(text, nullptr);
    return hours > 0;
}

} // namespace

int main(int argc, char** argv) {
    RunSettings s;
    s.threads = usableCores();
    std::vector<std::string> pgnFiles;
    std::string engine = "Marbeval", stats, dump;
    long long limit = -1;
    int randomPlies = -1;
    bool fromPgnGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](unsigned long long& v) {
            if (i + 1 >= argc || !readNumber(argv[i + 1], v)) {
                fprintf(stderr, "marbeval-datagen: %s needs a number\n", a.c_str());
                exit(2);
            }
            ++i;
        };
        auto text = [&]() -> std::string {
            if (i + 1 >= argc) {
                fprintf(stderr, "marbeval-datagen: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        unsigned long long v = 0;
        if (a == "-h" || a == "--help") {
            fputs(usage, stdout);
            return 0;
        } else if (a == "-o" || a == "--output") {
            s.out = text();
        } else if (a == "--threads") {
            value(v);
            s.threads = v < 1 ? 1 : v > 1024 ? 1024 : static_cast<int>(v);
        } else if (a == "--nodes") {
            value(v);
            s.game.nodes = v < 1 ? 1 : v;
        } else if (a == "--seed") {
            value(v);
            s.game.seed = v;
            s.seedGiven = true;
        } else if (a == "--book") {
            s.bookName = text();
        } else if (a == "--random-plies") {
            value(v);
            randomPlies = static_cast<int>(v > 200 ? 200 : v);
        } else if (a == "--opening-limit") {
            value(v);
            s.game.opening.scoreLimit = static_cast<int>(v > 30000 ? 30000 : v);
        } else if (a == "--max-plies") {
            value(v);
            s.game.maxPlies = static_cast<int>(v < 1 ? 1 : v > 900 ? 900 : v);
        } else if (a == "--games") {
            value(v);
            s.games = v;
        } else if (a == "--positions") {
            value(v);
            s.positions = v;
        } else if (a == "--hours") {
            if (i + 1 >= argc || !readHours(argv[i + 1], s.hours)) {
                fprintf(stderr, "marbeval-datagen: --hours needs a positive number of hours\n");
                return 2;
            }
            ++i;
        } else if (a == "--syzygy") {
            s.syzygyPath = text();
        } else if (a == "--option") {
            s.options.push_back(text());
        } else if (a == "--resume") {
            s.resume = true;
        } else if (a == "--append") {
            s.append = true;
        } else if (a == "--quiet") {
            s.quiet = true;
        } else if (a == "--engine") {
            engine = text();
        } else if (a == "--stats") {
            stats = text();
        } else if (a == "--dump") {
            dump = text();
        } else if (a == "--limit") {
            value(v);
            limit = static_cast<long long>(v);
        } else if (a == "--from-pgn") {
            fromPgnGiven = true;
            while (i + 1 < argc && argv[i + 1][0] != '-') pgnFiles.push_back(argv[++i]);
        } else {
            fprintf(stderr, "marbeval-datagen: unknown argument %s (--help lists them)\n",
                    a.c_str());
            return 2;
        }
    }
    buildTables();
    if (!stats.empty()) return showStats(stats.c_str());
    if (!dump.empty()) return dumpRecords(dump.c_str(), limit);
    if (s.out.empty()) {
        fprintf(stderr, "marbeval-datagen: no output file (-o OUT); --help lists the options\n");
        return 2;
    }
    if (fromPgnGiven) {
        if (pgnFiles.empty()) pgnFiles.push_back("-");
        return fromPgn(pgnFiles, s.out, engine, s.append);
    }
    if (s.resume && s.append) {
        fprintf(stderr, "marbeval-datagen: --resume and --append exclude each other\n");
        return 2;
    }

    for (const std::string& o : s.options) {
        const std::string name = o.substr(0, o.find('='));
        if (findOption(name) == nullptr) {
            fprintf(stderr, "marbeval-datagen: --option %s: the engine has no option %s\n",
                    o.c_str(), name.c_str());
            return 2;
        }
        if (strcasecmp(name.c_str(), "Threads") == 0) {
            fprintf(stderr, "marbeval-datagen: each worker searches with one thread; "
                            "--threads sets the workers\n");
            return 2;
        }
    }
    if (!s.syzygyPath.empty() && !tablebasesBuilt) {
        fprintf(stderr, "marbeval-datagen: --syzygy: built without the tablebase prober\n");
        return 2;
    }
    s.game.tablebases = !s.syzygyPath.empty();
    std::vector<std::string> book;
    if (!s.bookName.empty()) {
        if (!readOpeningLines(s.bookName.c_str(), book) || book.empty()) {
            fprintf(stderr, "marbeval-datagen: --book %s: no openings there\n", s.bookName.c_str());
            return 2;
        }
        s.game.opening.book = &book;
    }
    s.game.opening.randomPlies = randomPlies >= 0 ? randomPlies : book.empty() ? 8 : 4;
    if (!s.seedGiven && !s.resume)
        s.game.seed =
            static_cast<uint64_t>(time(nullptr)) ^ (static_cast<uint64_t>(getpid()) << 32);
    resizeHashTables(defaultHashMegabytes);
    return runSelfPlay(s);
}
