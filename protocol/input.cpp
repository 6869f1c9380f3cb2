// SPDX-License-Identifier: GPL-3.0-or-later
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "protocol/protocol.h"

namespace {

#if !defined(__EMSCRIPTEN__)
constexpr int inputFd = 0;
#endif
constexpr size_t readChunk = 65536;
// Bytes of input taken in by one poll, so that a flood cannot hold it.
constexpr size_t pollReadBudget = size_t{1} << 20;
// The piece of a line that the xboard side reads at a time.
constexpr size_t xboardPiece = 254;

// Bytes read from the input and not yet taken as lines.
std::string waiting;
// Where the search for a line end in waiting goes on from.
size_t scanned = 0;
// The last read met the end of input.
bool ended = false;
// A UCI line longer than this is cut; the rest of it is dropped.
constexpr size_t uciLineLimit = size_t{1} << 18;
// The UCI line now waiting has reached uciLineLimit: what comes before its
// end is dropped.
bool dropping = false;

// Appends what one read() gives; blocks only when block is set. False when
// nothing came (end of input, an error, or nothing waiting).
bool readSome(bool block) {
    char chunk[readChunk];
#if defined(__EMSCRIPTEN__)
    const long n = readHostInput(chunk, sizeof chunk, block);
    if (n < 0) return false;
#else
    if (!block) {
        pollfd fd = {inputFd, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    }
    ssize_t n;
    do {
        n = read(inputFd, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
#endif
    if (n <= 0) {
        ended = true;
        return false;
    }
    ended = false;
    size_t count = static_cast<size_t>(n);
    const char* from = chunk;
    if (uciMode) {
        // A line longer than uciLineLimit keeps its start; the rest of it is
        // dropped as it comes, up to its end.
        while (count > 0) {
            if (dropping) {
                const char* end = static_cast<const char*>(memchr(from, '\n', count));
                if (end == nullptr) return true;
                dropping = false;
                count -= static_cast<size_t>(end - from);
                from = end;
            }
            const char* end = static_cast<const char*>(memchr(from, '\n', count));
            const size_t upTo = end == nullptr ? count : static_cast<size_t>(end - from) + 1;
            waiting.append(from, upTo);
            from += upTo;
            count -= upTo;
            if (end != nullptr) continue;
            const size_t last = waiting.rfind('\n');
            const size_t start = last == std::string::npos ? 0 : last + 1;
            if (waiting.size() - start > uciLineLimit) {
                waiting.resize(start + uciLineLimit);
                dropping = true;
            }
        }
        return true;
    }
    waiting.append(from, count);
    return true;
}

// Where the first line end in waiting is, or npos.
size_t lineEnd() {
    const size_t at = waiting.find('\n', scanned);
    scanned = at == std::string::npos ? waiting.size() : at;
    return at;
}

void take(size_t count) {
    waiting.erase(0, count);
    scanned = 0;
}

// 1 when what waits makes a line for the side that reads it: a whole line, a
// full xboard piece, or the end of input.
int lineIsWaiting() {
    if (lineEnd() != std::string::npos) return 1;
    if (!uciMode && waiting.size() >= xboardPiece) return 1;
    return ended;
}

} // namespace

int inputAvailable() {
    if (lineIsWaiting()) return 1;
    for (size_t taken = 0; taken < pollReadBudget && readSome(false); taken += readChunk)
        if (lineIsWaiting()) return 1;
    return lineIsWaiting();
}

void forgetInput() {
    waiting.clear();
    scanned = 0;
    ended = false;
    dropping = false;
}

char* readInputPiece(char* buffer, int size) {
    const size_t most = static_cast<size_t>(size - 1);
    for (;;) {
        const size_t end = lineEnd();
        if (end != std::string::npos && end < most) {
            memcpy(buffer, waiting.data(), end + 1);
            buffer[end + 1] = 0;
            take(end + 1);
            return buffer;
        }
        if (waiting.size() >= most || (ended && !waiting.empty())) {
            const size_t n = waiting.size() < most ? waiting.size() : most;
            memcpy(buffer, waiting.data(), n);
            buffer[n] = 0;
            take(n);
            ended = false;
            return buffer;
        }
        if (!readSome(true) && ended && waiting.empty()) {
            ended = false;
            return nullptr;
        }
    }
}

int readInputLine(std::string& line) {
    for (;;) {
        const size_t end = lineEnd();
        if (end != std::string::npos) {
            line.assign(waiting, 0, end < uciLineLimit ? end : uciLineLimit);
            take(end + 1);
            return 1;
        }
        if (ended && !waiting.empty()) {
            line.assign(waiting, 0, uciLineLimit);
            take(waiting.size());
            dropping = false;
            return 1;
        }
        if (!readSome(true) && ended && waiting.empty()) {
            line.clear();
            ended = false;
            dropping = false;
            return 0;
        }
    }
}
