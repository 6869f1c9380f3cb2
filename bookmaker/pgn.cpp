// SPDX-License-Identifier: GPL-3.0-or-later
#include <cctype>
#include <cstdio>
#include <cstring>

#include "bookmaker/bookmaker.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool endsToken(char c) {
    return isBlank(c) || c == '{' || c == '}' || c == '(' || c == ')' || c == ';' || c == '[';
}
bool isResult(const std::string& t) {
    return t == "1-0" || t == "0-1" || t == "1/2-1/2" || t == "1/2" || t == "*";
}
// "!", "?!", "+" and the like written apart from their move.
bool isAnnotation(const std::string& t) {
    return t.find_first_not_of("!?+#") == std::string::npos || t == "e.p.";
}

// Reads the text character by character, counting lines.
class PgnReader {
  public:
    explicit PgnReader(const std::string& text) : text_(text) {
        if (text_.compare(0, 3, "\xef\xbb\xbf") == 0) pos_ = 3;
    }

    std::vector<PgnGame> games() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '%' && atLineStart()) {
                skipLine();
            } else if (isBlank(c)) {
                advance();
            } else if (c == '[') {
                if (!game_.moves.empty()) finishGame();
                readTag();
            } else if (c == '{') {
                readComment();
            } else if (c == ';') {
                skipLine();
            } else if (c == '(') {
                skipVariation();
            } else if (c == ')' || c == '}' || c == ']') {
                advance();
            } else if (c == '$') {
                advance();
                while (pos_ < text_.size() && isdigit(static_cast<unsigned char>(text_[pos_])))
                    advance();
            } else {
                readToken();
            }
        }
        finishGame();
        return std::move(games_);
    }

  private:
    bool atLineStart() const { return pos_ == 0 || text_[pos_ - 1] == '\n'; }
    void advance() {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
    }
    void skipLine() {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    }
    void skipComment() {
        while (pos_ < text_.size() && text_[pos_] != '}') advance();
        if (pos_ < text_.size()) advance();
    }
    // A comment after a move is kept as that move's, unless it has one.
    void readComment() {
        const size_t start = pos_ + 1;
        skipComment();
        if (game_.moves.empty() || !game_.comments.back().empty()) return;
        const size_t end = pos_ > start && text_[pos_ - 1] == '}' ? pos_ - 1 : pos_;
        game_.comments.back() = text_.substr(start, end - start);
    }
    // Variations nest, and may hold comments with parentheses of their own.
    void skipVariation() {
        int depth = 0;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '{') {
                skipComment();
                continue;
            }
            if (c == ';') {
                skipLine();
                continue;
            }
            advance();
            if (c == '(') ++depth;
            if (c == ')' && --depth == 0) return;
        }
    }
    void startGame() {
        if (game_.tags.empty() && game_.moves.empty()) game_.line = line_;
    }
    void finishGame() {
        if (!game_.tags.empty() || !game_.moves.empty()) games_.push_back(std::move(game_));
        game_ = PgnGame();
    }

    // [Name "value"], with \" and \\ escaped in the value; a malformed tag is
    // skipped to the end of its line.
    void readTag() {
        startGame();
        const size_t lineEnd = text_.find('\n', pos_);
        const size_t end = lineEnd == std::string::npos ? text_.size() : lineEnd;
        size_t i = pos_ + 1;
        while (i < end && isBlank(text_[i])) ++i;
        std::string name;
        while (i < end && (isalnum(static_cast<unsigned char>(text_[i])) || text_[i] == '_'))
            name += text_[i++];
        while (i < end && isBlank(text_[i])) ++i;
        std::string value;
        bool closed = false;
        if (i < end && text_[i] == '"') {
            for (++i; i < end; ++i) {
                if (text_[i] == '\\' && i + 1 < end) {
                    value += text_[++i];
                } else if (text_[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    value += text_[i];
                }
            }
        }
        while (i < end && isBlank(text_[i])) ++i;
        if (name.empty() || !closed || i >= end || text_[i] != ']') {
            skipLine();
            return;
        }
        game_.tags.emplace_back(name, value);
        pos_ = i + 1;
    }

    // A move, a move number (12. or 12...), a number joined to its move
    // (12.Nf3, 1...e5) or a result, which ends the game.
    void readToken() {
        const size_t start = pos_;
        while (pos_ < text_.size() && !endsToken(text_[pos_])) ++pos_;
        std::string token = text_.substr(start, pos_ - start);
        if (isResult(token)) {
            finishGame();
            return;
        }
        if (token[0] >= '1' && token[0] <= '9') {
            const size_t digits = token.find_first_not_of("0123456789");
            if (digits != std::string::npos && token[digits] == '.') {
                token.erase(0, token.find_first_not_of('.', digits));
                if (token.find_first_not_of('.') == std::string::npos) return;
            }
        }
        if (isAnnotation(token)) return;
        startGame();
        game_.moves.push_back(token);
        game_.comments.emplace_back();
    }

    const std::string& text_;
    size_t pos_ = 0;
    int line_ = 1;
    PgnGame game_;
    std::vector<PgnGame> games_;
};

} // namespace

std::vector<PgnGame> readPgnGames(const std::string& text) { return PgnReader(text).games(); }

bool readWholeFile(const char* name, std::string& text) {
    FILE* file = strcmp(name, "-") == 0 ? stdin : fopen(name, "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool ok = ferror(file) == 0;
    if (file != stdin) fclose(file);
    return ok;
}
