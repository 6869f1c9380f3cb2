// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real engine binary as a child process with pipes on its standard
// streams, for tests of what the user sees: whole scripted sessions, or an
// interactive session that sends lines and waits for output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace enginetest {

struct EngineRun {
    std::string out;
    std::string err;
    int status = -1;    // exit status, or -1 when killed or still running
    bool timedOut = false;
};

// An engine child process (or another program of the build, by its path).
// Lines go in with send(); output is collected as it arrives by waitFor() and
// finish().
class EngineProcess {
  public:
    explicit EngineProcess(const std::vector<std::string>& args = {}, const std::string& workDir = "",
                           const std::string& program = MARBEVAL_BINARY) {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(in[0]), close(in[1]), close(out[0]), close(out[1]), close(err[0]), close(err[1]);
            if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
            std::vector<char*> argv;
            std::string binary = program;
            argv.push_back(binary.data());
            std::vector<std::string> copy = args;
            for (auto& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]), close(out[1]), close(err[1]);
        inFd_ = in[1];
        outFd_ = out[0];
        errFd_ = err[0];
        fcntl(outFd_, F_SETFL, O_NONBLOCK);
        fcntl(errFd_, F_SETFL, O_NONBLOCK);
        signal(SIGPIPE, SIG_IGN);
    }
    ~EngineProcess() {
        if (pid_ > 0 && result_.status == -1 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        closeInput();
        if (outFd_ >= 0) close(outFd_);
        if (errFd_ >= 0) close(errFd_);
    }
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Writes text as it is (add the newline yourself).
    void send(const std::string& text) {
        if (inFd_ < 0) return;
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(inFd_, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    void closeInput() {
        if (inFd_ >= 0) close(inFd_);
        inFd_ = -1;
    }

    // Collects output until stdout holds needle (after position from) or the
    // time runs out; true when found.
    bool waitFor(const std::string& needle, int timeoutMs = 10000, size_t from = 0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (result_.out.find(needle, from) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            if (!pump(static_cast<int>(left))) return result_.out.find(needle, from) != std::string::npos;
        }
        return true;
    }

    // Closes the input (unless told not to), waits for the process to end and
    // returns everything it printed.
    EngineRun finish(int timeoutMs = 20000, bool closeIn = true) {
        if (closeIn) closeInput();
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            int st;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                while (pump(0)) {}
                result_.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                if (WIFSIGNALED(st)) result_.err += "\n[killed by signal " + std::to_string(WTERMSIG(st)) + "]";
                return result_;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                reaped_ = true;
                while (pump(0)) {}
                result_.timedOut = true;
                return result_;
            }
            pump(static_cast<int>(left < 50 ? left : 50));
        }
    }

    const std::string& out() const { return result_.out; }
    const std::string& err() const { return result_.err; }

  private:
    // Reads whatever is available within timeoutMs; false when both streams are closed.
    bool pump(int timeoutMs) {
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        int open = (outFd_ >= 0) + (errFd_ >= 0);
        if (open == 0) return false;
        if (poll(fds, 2, timeoutMs) <= 0) return true;
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd_ : errFd_;
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) (i == 0 ? result_.out : result_.err).append(buf, static_cast<size_t>(n));
            else if (n == 0) { close(fd); fd = -1; }
        }
        return outFd_ >= 0 || errFd_ >= 0;
    }

    pid_t pid_ = -1;
    int inFd_ = -1, outFd_ = -1, errFd_ = -1;
    bool reaped_ = false;
    EngineRun result_;
};

// Runs the engine on a whole scripted input and returns what it printed.
inline EngineRun runEngine(const std::string& input, const std::vector<std::string>& args = {},
                           const std::string& workDir = "", int timeoutMs = 20000) {
    EngineProcess p(args, workDir);
    p.send(input);
    return p.finish(timeoutMs);
}

} // namespace enginetest
