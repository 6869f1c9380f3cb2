// Small checks on the engine's move text in output, for tests.
#pragma once

#include <string>

namespace enginetest {

// A move in coordinate form: from and to squares, then an optional lower-case
// promotion letter (e2e4, b7a8n).
inline bool isCoordinateMove(const std::string& text) {
    auto square = [&](size_t i) {
        return text[i] >= 'a' && text[i] <= 'h' && text[i + 1] >= '1' && text[i + 1] <= '8';
    };
    if (text.size() != 4 && text.size() != 5) return false;
    if (!square(0) || !square(2)) return false;
    return text.size() == 4 || std::string("nbrq").find(text[4]) != std::string::npos;
}

// One or more coordinate moves, each followed by one blank.
inline bool isMoveList(const std::string& text) {
    if (text.empty() || text.back() != ' ') return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t blank = text.find(' ', start);
        if (!isCoordinateMove(text.substr(start, blank - start))) return false;
        start = blank + 1;
    }
    return true;
}

} // namespace enginetest
