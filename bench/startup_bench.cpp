// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up time of the engine to its first answer: starts the engine binary
// that sits beside this program (or the one named by the first argument),
// sends "xboard" and measures the time until the whole feature line has
// arrived. Prints the median, the fastest and the slowest of 200 runs.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int runs = 200;

// Microseconds from fork to the feature line's newline, or -1 on failure.
long timeOneStart(const std::string& engine) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        execl(engine.c_str(), engine.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]), close(out[1]);
    const char command[] = "xboard\n";
    long result = -1;
    if (write(in[1], command, sizeof command - 1) == sizeof command - 1) {
        std::string seen;
        char buf[4096];
        pollfd fd = {out[0], POLLIN, 0};
        while (seen.find('\n') == std::string::npos && poll(&fd, 1, 5000) > 0) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
        }
        if (seen.rfind("feature ", 0) == 0 && seen.find('\n') != std::string::npos) {
            auto end = std::chrono::steady_clock::now();
            result = std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
        }
    }
    close(in[1]);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    std::string engine;
    if (argc > 1) {
        engine = argv[1];
    } else {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        engine.assign(self, static_cast<size_t>(n));
        engine = engine.substr(0, engine.rfind('/') + 1) + "marbeval";
    }
    std::vector<long> times;
    for (int i = 0; i < runs; ++i) {
        long t = timeOneStart(engine);
        if (t < 0) {
            std::fprintf(stderr, "startup_bench: no feature line from %s\n", engine.c_str());
            return 1;
        }
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to the feature line: median %.2f ms, fastest %.2f ms, slowest %.2f ms "
                "(%d runs)\n",
                times[runs / 2] / 1000.0, times.front() / 1000.0, times.back() / 1000.0, runs);
    return 0;
}
