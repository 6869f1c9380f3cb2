// SPDX-License-Identifier: GPL-3.0-or-later
// The run: worker processes play the games (each its own copy of the engine's
// board, tables and search state, made by fork), the parent writes whole games
// to the output file in the order of their numbers and keeps the state file
// beside it, so that a run stopped and resumed writes what one run would.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "datagen/datagen.h"
#include "protocol/options.h"
#include "tablebases/tablebases.h"

namespace {

volatile sig_atomic_t stopSignal = 0;
void onStopSignal(int) { stopSignal = 1; }

constexpr uint64_t quitIndex = ~uint64_t{0};

// What a worker sends back for one game, followed by count records.
struct GameMessage {
    uint64_t index;
    uint32_t count;
    int32_t result;
    uint32_t plies;
    uint32_t end;
};

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The state file: what a resumed run needs to go on as the stopped one would.
struct RunState {
    uint64_t seed = 0;
    std::string settings;
    uint64_t games = 0;   // games 0 .. games - 1 of this seed are in the file
    uint64_t records = 0; // records in the file after them
    uint64_t base = 0;    // records that were in the file before this seed's run
};

// The settings a game depends on, as one line; a run resumes only with the same.
std::string settingsLine(const RunSettings& s) {
    std::ostringstream line;
    line << "nodes=" << s.game.nodes << " book=" << (s.bookName.empty() ? "-" : s.bookName)
         << " random-plies=" << s.game.opening.randomPlies
         << " opening-limit=" << s.game.opening.scoreLimit
         << " syzygy=" << (s.syzygyPath.empty() ? "-" : s.syzygyPath)
         << " max-plies=" << s.game.maxPlies;
    for (const std::string& o : s.options) line << " option=" << o;
    return line.str();
}

// A plain decimal that fits 64 bits: no sign, nothing after it.
bool readCount(std::istream& in, uint64_t& value) {
    std::string word;
    if (!(in >> word) || word.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    value = strtoull(word.c_str(), &end, 10);
    return errno == 0 && *end == 0;
}

enum class StateRead { missing, bad, read };

// Each of seed, settings, games, records and base once, the numbers plain
// decimals (lines of other keys are passed over); bad when one is missing,
// repeated or not a number.
StateRead readState(const std::string& name, RunState& state) {
    std::ifstream in(name);
    if (!in) return StateRead::missing;
    std::string key;
    std::set<std::string> seen;
    while (in >> key) {
        bool ok = true;
        if (key == "seed") {
            ok = readCount(in, state.seed);
        } else if (key == "games") {
            ok = readCount(in, state.games);
        } else if (key == "records") {
            ok = readCount(in, state.records);
        } else if (key == "base") {
            ok = readCount(in, state.base);
        } else if (key == "settings") {
            std::getline(in, state.settings);
            if (!state.settings.empty() && state.settings[0] == ' ') state.settings.erase(0, 1);
        } else {
            std::string rest;
            std::getline(in, rest);
            continue;
        }
        if (!ok || !seen.insert(key).second) return StateRead::bad;
    }
    return seen.size() == 5 ? StateRead::read : StateRead::bad;
}

// Written beside and renamed over, so that the state on disk is always whole.
bool writeState(const std::string& name, const RunState& state) {
    const std::string temporary = name + ".tmp";
    FILE* f = fopen(temporary.c_str(), "w");
    if (f == nullptr) return false;
    fprintf(f, "seed %llu\nsettings %s\ngames %llu\nrecords %llu\nbase %llu\n",
            static_cast<unsigned long long>(state.seed), state.settings.c_str(),
            static_cast<unsigned long long>(state.games),
            static_cast<unsigned long long>(state.records),
            static_cast<unsigned long long>(state.base));
    const bool ok = fclose(f) == 0;
    return ok && rename(temporary.c_str(), name.c_str()) == 0;
}

int workerIndex = 0;
void sayInWorker(const std::string& text) {
    if (workerIndex == 0) fprintf(stderr, "marbeval-datagen: %s\n", text.c_str());
}

// A worker: plays the games whose numbers come on commands until told to
// quit, and sends each back whole on results.
[[noreturn]] void workerMain(const RunSettings& s, int commands, int results) {
    // The parent stops the run on either signal, also when it is sent to the
    // whole process group (Ctrl-C, timeout, a service manager): workers go on
    // until the parent kills them or closes their pipe.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    // No line on standard input may reach the searches, and nothing they or
    // the game rules print reaches the terminal.
    int fds[2];
    if (pipe(fds) == 0) dup2(fds[0], 0);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    for (const std::string& o : s.options) {
        const size_t eq = o.find('=');
        if (!setEngineOption(o.substr(0, eq), eq == std::string::npos ? "" : o.substr(eq + 1),
                             sayInWorker))
            _exit(3);
    }
    if (!s.syzygyPath.empty()) {
        if (!setEngineOption("SyzygyPath", s.syzygyPath, sayInWorker) || tablebasePieces == 0)
            _exit(4);
    }
    for (;;) {
        uint64_t index;
        if (!readAll(commands, &index, sizeof index) || index == quitIndex) _exit(0);
        const GameOutcome game = playSelfPlayGame(s.game, index);
        const GameMessage m = {index, static_cast<uint32_t>(game.records.size()), game.result,
                               static_cast<uint32_t>(game.plies), static_cast<uint32_t>(game.end)};
        std::string bytes(reinterpret_cast<const char*>(&m), sizeof m);
        for (const TrainingRecord& r : game.records)
            bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
        if (!writeAll(results, bytes.data(), bytes.size())) _exit(5);
    }
}

struct Worker {
    pid_t pid = -1;
    int commands = -1;
    int results = -1;
    bool busy = false;
};

struct Finished {
    GameMessage message;
    std::string records;
};

std::string clockText(double seconds) {
    if (seconds < 0 || seconds > 1e8) return "-";
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

} // namespace

int runSelfPlay(RunSettings s) {
    const std::string stateName = s.out + ".state";
    RunState state;
    state.settings = settingsLine(s);
    const StateRead stateRead = readState(stateName, state);
    const bool stateFound = stateRead != StateRead::missing;
    struct stat st;
    const bool outExists = stat(s.out.c_str(), &st) == 0;
    const uint64_t fileRecords = outExists ? static_cast<uint64_t>(st.st_size) / recordBytes : 0;

    // Nothing is cut from the file on a state that does not fit it.
    if ((s.resume || s.append) && stateFound &&
        (stateRead == StateRead::bad || state.base > state.records || state.games >= quitIndex)) {
        fprintf(stderr,
                "marbeval-datagen: %s: %s: not a state this program writes; %s is left as it is\n",
                s.resume ? "--resume" : "--append", stateName.c_str(), s.out.c_str());
        return 2;
    }
    if (s.resume) {
        if (!stateFound) {
            fprintf(stderr, "marbeval-datagen: --resume: no state file %s\n", stateName.c_str());
            return 2;
        }
        if (s.seedGiven && s.game.seed != state.seed) {
            fprintf(stderr, "marbeval-datagen: --resume: the run's seed is %llu, not %llu\n",
                    static_cast<unsigned long long>(state.seed),
                    static_cast<unsigned long long>(s.game.seed));
            return 2;
        }
        if (state.settings != settingsLine(s)) {
            fprintf(stderr,
                    "marbeval-datagen: --resume: the run was made with\n  %s\nnot with\n  %s\n",
                    state.settings.c_str(), settingsLine(s).c_str());
            return 2;
        }
        if (!outExists || fileRecords < state.records) {
            fprintf(stderr, "marbeval-datagen: --resume: %s holds fewer records than its state\n",
                    s.out.c_str());
            return 2;
        }
        s.game.seed = state.seed;
    } else if (s.append) {
        if (stateFound && state.seed == s.game.seed) {
            fprintf(stderr,
                    "marbeval-datagen: --append: %s already holds games of seed %llu; give "
                    "another --seed, or --resume\n",
                    s.out.c_str(), static_cast<unsigned long long>(s.game.seed));
            return 2;
        }
        state = RunState{};
        state.seed = s.game.seed;
        state.settings = settingsLine(s);
        state.records = state.base = fileRecords;
    } else {
        if (outExists && st.st_size > 0) {
            fprintf(stderr,
                    "marbeval-datagen: %s exists; --resume goes on with its run, --append adds "
                    "games of another seed\n",
                    s.out.c_str());
            return 2;
        }
        state = RunState{};
        state.seed = s.game.seed;
        state.settings = settingsLine(s);
    }

    // Whole records only: a crash may have left part of one, or games after
    // the last state that was saved.
    const int out = open(s.out.c_str(), O_WRONLY | O_CREAT, 0644);
    if (out < 0 || ftruncate(out, static_cast<off_t>(state.records * recordBytes)) != 0 ||
        lseek(out, 0, SEEK_END) < 0) {
        fprintf(stderr, "marbeval-datagen: %s: %s\n", s.out.c_str(), strerror(errno));
        return 1;
    }
    if (!writeState(stateName, state)) {
        fprintf(stderr, "marbeval-datagen: %s: %s\n", stateName.c_str(), strerror(errno));
        return 1;
    }
    if (!s.quiet)
        fprintf(stderr, "marbeval-datagen: seed %llu, %d workers, %s; from game %llu\n",
                static_cast<unsigned long long>(state.seed), s.threads, state.settings.c_str(),
                static_cast<unsigned long long>(state.games));

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    fflush(stdout);
    fflush(stderr);
    std::vector<Worker> workers(static_cast<size_t>(s.threads));
    for (int w = 0; w < s.threads; ++w) {
        int toWorker[2], fromWorker[2];
        if (pipe(toWorker) != 0 || pipe(fromWorker) != 0) {
            fprintf(stderr, "marbeval-datagen: pipe: %s\n", strerror(errno));
            return 1;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(toWorker[1]);
            close(fromWorker[0]);
            close(out);
            for (int v = 0; v < w; ++v) {
                close(workers[v].commands);
                close(workers[v].results);
            }
            workerIndex = w;
            workerMain(s, toWorker[0], fromWorker[1]);
        }
        close(toWorker[0]);
        close(fromWorker[1]);
        workers[w] = {pid, toWorker[1], fromWorker[0], false};
    }

    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    uint64_t nextAssign = state.games;
    const uint64_t firstGame = state.games;
    const uint64_t firstRecords = state.records;
    bool stopAssigning = false;
    bool failed = false;
    std::map<uint64_t, Finished> finished;
    uint64_t outcomes[3] = {0, 0, 0}; // Black wins, draws, White wins
    uint64_t ends[16] = {};
    double lastProgress = -10;
    const bool terminal = isatty(2);

    auto runRecords = [&] { return state.records - state.base; };
    auto progress = [&](bool last) {
        const double t = seconds();
        if (s.quiet || (!last && t - lastProgress < (terminal ? 1.0 : 10.0))) return;
        lastProgress = t;
        const uint64_t games = state.games - firstGame;
        const uint64_t made = state.records - firstRecords;
        const double perSecond = t > 0 ? made / t : 0;
        double left = -1;
        if (s.games > 0 && games > 0) left = (s.games - state.games) * (t / games);
        if (s.positions > 0 && perSecond > 0) {
            const double l =
                runRecords() >= s.positions ? 0 : (s.positions - runRecords()) / perSecond;
            left = left < 0 || l < left ? l : left;
        }
        if (s.hours > 0) {
            const double l = s.hours * 3600 - t;
            left = left < 0 || l < left ? l : left;
        }
        const uint64_t all = outcomes[0] + outcomes[1] + outcomes[2];
        const double share = all > 0 ? 100.0 / all : 0;
        fprintf(stderr,
                "%sgames %llu  positions %llu  %.0f pos/s  %.1f pos/game  "
                "white wins %.0f%% draws %.0f%% black wins %.0f%%  elapsed %s  left %s%s",
                terminal ? "\r" : "", static_cast<unsigned long long>(state.games),
                static_cast<unsigned long long>(runRecords()), perSecond,
                games > 0 ? static_cast<double>(made) / games : 0.0, outcomes[2] * share,
                outcomes[1] * share, outcomes[0] * share, clockText(t).c_str(),
                clockText(left).c_str(), terminal && !last ? "   " : "\n");
    };
    auto mayAssign = [&] {
        return !stopAssigning && !stopSignal && (s.games == 0 || nextAssign < s.games);
    };
    auto assign = [&](Worker& w) {
        if (!mayAssign()) return;
        if (!writeAll(w.commands, &nextAssign, sizeof nextAssign)) {
            failed = true;
            return;
        }
        ++nextAssign;
        w.busy = true;
    };
    for (Worker& w : workers) assign(w);

    while (!stopSignal && !failed) {
        std::vector<pollfd> fds;
        std::vector<Worker*> polled;
        for (Worker& w : workers)
            if (w.busy) {
                fds.push_back({w.results, POLLIN, 0});
                polled.push_back(&w);
            }
        if (fds.empty()) break;
        const int ready = poll(fds.data(), fds.size(), 500);
        if (ready < 0 && errno != EINTR) break;
        // Stopped while waiting: what the workers send now is dropped.
        if (stopSignal) break;
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Finished f;
            if (!readAll(fds[i].fd, &f.message, sizeof f.message)) {
                failed = true;
                break;
            }
            f.records.resize(size_t{f.message.count} * recordBytes);
            if (!readAll(fds[i].fd, f.records.data(), f.records.size())) {
                failed = true;
                break;
            }
            polled[i]->busy = false;
            finished[f.message.index] = std::move(f);
        }
        // Games are written in the order of their numbers, each in one go.
        for (auto it = finished.find(state.games); it != finished.end();
             it = finished.find(state.games)) {
            const Finished& f = it->second;
            if (!writeAll(out, f.records.data(), f.records.size())) {
                fprintf(stderr, "\nmarbeval-datagen: %s: %s\n", s.out.c_str(), strerror(errno));
                failed = true;
                break;
            }
            state.records += f.message.count;
            ++state.games;
            ++outcomes[f.message.result + 1];
            ++ends[f.message.end & 15];
            finished.erase(it);
            writeState(stateName, state);
        }
        if (s.positions > 0 && runRecords() >= s.positions) stopAssigning = true;
        if (s.hours > 0 && seconds() >= s.hours * 3600) stopAssigning = true;
        for (Worker& w : workers)
            if (!w.busy) assign(w);
        progress(false);
    }

    // Workers still in a game are stopped: their games are played again on resume.
    for (Worker& w : workers) {
        if (w.busy) kill(w.pid, SIGKILL);
        close(w.commands);
    }
    int workerFailed = 0;
    for (Worker& w : workers) {
        int status = 0;
        while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) workerFailed = WEXITSTATUS(status);
        close(w.results);
    }
    fsync(out);
    close(out);
    writeState(stateName, state);
    progress(true);
    if (workerFailed == 3 || workerFailed == 4) {
        fprintf(stderr, "marbeval-datagen: a worker could not apply %s\n",
                workerFailed == 3 ? "an --option" : "--syzygy (no tables found there)");
        return 2;
    }
    if (failed || workerFailed) {
        fprintf(stderr, "marbeval-datagen: a worker failed; the file holds the games written\n");
        return 1;
    }
    static constexpr const char* endNames[] = {
        "",           "mate",         "stalemate",     "repetition", "fifty moves", "insufficient",
        "mate score", "win adjudged", "draw adjudged", "tablebase",  "length",      "no opening"};
    std::string endLine;
    for (int e = 1; e < 12; ++e)
        if (ends[e] > 0)
            endLine += std::string(endLine.empty() ? "" : ", ") + endNames[e] + " " +
                       std::to_string(ends[e]);
    if (!s.quiet && !endLine.empty())
        fprintf(stderr, "marbeval-datagen: games of this run ended by %s\n", endLine.c_str());
    if (!s.quiet)
        fprintf(stderr, "marbeval-datagen: %s: %llu games, %llu records (state in %s)%s\n",
                s.out.c_str(), static_cast<unsigned long long>(state.games),
                static_cast<unsigned long long>(state.records), stateName.c_str(),
                stopSignal ? "; stopped, --resume goes on" : "");
    return 0;
}
