// SPDX-License-Identifier: GPL-3.0-or-later
#include <cctype>
#include <cstring>

#include "bookmaker/bookmaker.h"
#include "notation/notation.h"

namespace {

bool isFile(char c) { return c >= 'a' && c <= 'h'; }
bool isRank(char c) { return c >= '1' && c <= '8'; }
bool isSquareAt(const std::string& t, size_t i) {
    return i + 1 < t.size() && isFile(t[i]) && isRank(t[i + 1]);
}

} // namespace

// The move text as the engine's reader takes it: check and annotation marks
// removed, castling written with the letter O, a promotion given its '=' and
// long algebraic squares joined ("Ng1-f3" gives "Ng1f3", "e7e8=N" gives
// "e7e8n"). Empty when the text is neither standard algebraic nor coordinate
// notation, so that the reader cannot take part of it for another move.
std::string readableMove(std::string t) {
    while (!t.empty() && strchr("+#!?", t.back()) != nullptr) t.pop_back();
    if (t == "0-0") t = "O-O";
    if (t == "0-0-0") t = "O-O-O";
    if (t == "O-O" || t == "O-O-O") return t;
    size_t i = !t.empty() && strchr("PNBRQK", t[0]) != nullptr ? 1 : 0;
    const bool pieceLetter = i == 1;
    if (isSquareAt(t, i) && i + 2 < t.size() && strchr("-x:", t[i + 2]) != nullptr &&
        isSquareAt(t, i + 3))
        t.erase(i + 2, 1);
    if (t.size() >= 3 && strchr("NBRQ", t.back()) != nullptr && isRank(t[t.size() - 2]))
        t = t.substr(0, t.size() - 1) + '=' + t.back();

    // Coordinate form: two squares and a promotion letter.
    if (isSquareAt(t, i) && isSquareAt(t, i + 2)) {
        std::string promotion = t.substr(i + 4);
        if (promotion.size() == 2 && promotion[0] == '=') promotion.erase(0, 1);
        if (promotion.empty()) return t.substr(0, i + 4);
        if (promotion.size() == 1 && strchr("nbrqNBRQ", promotion[0]) != nullptr)
            return t.substr(0, i + 4) + static_cast<char>(tolower(promotion[0]));
        return "";
    }
    // Standard form: [piece][file][rank][x]square[=piece].
    size_t end = t.size();
    if (end >= 2 && t[end - 2] == '=') {
        if (strchr("NBRQnbrq", t[end - 1]) == nullptr) return "";
        end -= 2;
    }
    if (end < i + 2 || !isSquareAt(t, end - 2)) return "";
    std::string from = t.substr(i, end - 2 - i);
    const bool capture = !from.empty() && from.back() == 'x';
    if (capture) from.pop_back();
    const bool fileOnly = from.size() == 1 && isFile(from[0]);
    if (!pieceLetter) return from.empty() && !capture ? t : fileOnly ? t : "";
    const bool fromFits =
        from.empty() || fileOnly || (from.size() == 1 && isRank(from[0])) || isSquareAt(from, 0);
    return fromFits ? t : "";
}

namespace {

std::string squareText(Square s) {
    return {static_cast<char>('a' + (s & 7)), static_cast<char>('1' + (s >> 3))};
}

// The standard algebraic text of a legal move of side (no check mark), with
// the from-file, the from-rank or both when another legal move of the same
// kind reaches the same square. With both, the capture mark is left out,
// which the engine's reader needs in that form.
std::string algebraicText(Move m, Color side, const std::vector<Move>& legal) {
    const Square from = moveFrom(m), to = moveTo(m);
    const PieceKind piece = movePiece(m);
    const int fileStep = (to & 7) - (from & 7);
    if (piece == king && (fileStep == 2 || fileStep == -2)) return fileStep > 0 ? "O-O" : "O-O-O";
    std::string text;
    bool capture = (board.colorBoards[side ^ 1] & squareBit[to]) != 0;
    if (piece == pawn) {
        capture = ((from ^ to) & 7) != 0;
        if (capture) text += static_cast<char>('a' + (from & 7));
    } else {
        text += pieceLetters[piece];
        bool rival = false, sameFile = false, sameRank = false;
        for (Move other : legal) {
            if (movePiece(other) != piece || moveTo(other) != to || moveFrom(other) == from)
                continue;
            rival = true;
            sameFile |= (moveFrom(other) & 7) == (from & 7);
            sameRank |= (moveFrom(other) >> 3) == (from >> 3);
        }
        if (rival && sameFile && sameRank) {
            text += squareText(from);
            capture = false;
        } else if (rival && sameFile) {
            text += static_cast<char>('1' + (from >> 3));
        } else if (rival) {
            text += static_cast<char>('a' + (from & 7));
        }
    }
    if (capture) text += 'x';
    text += squareText(to);
    if (movePromotion(m) != noPiece) text += std::string("=") + pieceLetters[movePromotion(m)];
    return text;
}

// The legal move of side that text names, or 0; legal receives side's legal moves.
Move readLegalMove(const std::string& text, Color side, std::vector<Move>& legal) {
    char buffer[64];
    if (text.empty() || text.size() >= sizeof buffer) return 0;
    strcpy(buffer, text.c_str());
    const int m = readMoveText(buffer, side, 0);
    if (m <= 0) return 0;
    genMoves(checkersOf(side), side, 0, 1, 1);
    legal.assign(moveLists.plyMoves[0], moveLists.plyMoves[0] + moveLists.plyMoveCount[0]);
    return static_cast<Move>(m);
}

std::string tagLine(const std::string& name, const std::string& value) {
    std::string line = "[" + name + " \"";
    for (char c : value) {
        if (c == '"' || c == '\\') line += '\\';
        line += c;
    }
    return line + "\"]";
}

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// A game that does not start from the standard position of ordinary chess.
bool startsElsewhere(const PgnGame& game) {
    for (const auto& [name, value] : game.tags) {
        if (name == "FEN" || (name == "SetUp" && value != "0")) return true;
        const std::string variant = lowerCase(value);
        if (name == "Variant" && variant != "standard" && variant != "normal" && variant != "chess")
            return true;
    }
    return false;
}

} // namespace

BookEntry makeBookEntry(const PgnGame& game) {
    BookEntry entry{EntryVerdict::kept, "", 0, -1, ""};
    if (startsElsewhere(game)) return entry.verdict = EntryVerdict::setUpPosition, entry;

    // The loader finds the engine's colour in the tag lines it reads, so the
    // lines written decide; a line too long for one read is left out.
    std::string tags;
    int colour = -1;
    for (const auto& [name, value] : game.tags) {
        const std::string line = tagLine(name, value);
        if (static_cast<int>(line.size()) + 1 > bookReadLimit) continue;
        const int c = bookTagColor(line.c_str());
        if (c >= 0) colour = c;
        tags += line + "\n";
    }
    if (colour < 0) return entry.verdict = EntryVerdict::withoutEngine, entry;

    setupPosition(startFen);
    std::string moveLine;
    std::vector<Move> legal;
    for (size_t i = 0; i < game.moves.size() && entry.plies < bookPlies; ++i) {
        const Color side = board.sideToMove;
        const Move m = readLegalMove(readableMove(game.moves[i]), side, legal);
        const std::string text = m != 0 ? algebraicText(m, side, legal) : "";
        std::vector<Move> again;
        if (m == 0 || readLegalMove(text, side, again) != m) {
            entry.cutAtPly = entry.plies;
            entry.badMove = game.moves[i];
            break;
        }
        std::string word = text;
        if (side == White) word = std::to_string(entry.plies / 2 + 1) + "." + text;
        if (!moveLine.empty()) word = " " + word;
        if (static_cast<int>(moveLine.size() + word.size()) + 3 > bookReadLimit)
            break; // " *" and the newline
        moveLine += word;
        applyMove(m, side);
        board.sideToMove ^= 1;
        ++entry.plies;
    }
    if (entry.plies == 0) return entry.verdict = EntryVerdict::noMove, entry;
    entry.text = tags + "\n" + moveLine + " *\n\n";
    return entry;
}

void addToBook(const std::string& pgn, const std::string& source, std::string& book,
               BookCounts& counts, std::string& notes) {
    for (const PgnGame& game : readPgnGames(pgn)) {
        ++counts.games;
        const BookEntry entry = makeBookEntry(game);
        const std::string where = source + ":" + std::to_string(game.line) + ": ";
        switch (entry.verdict) {
        case EntryVerdict::withoutEngine:
            ++counts.withoutEngine;
            continue;
        case EntryVerdict::setUpPosition:
            ++counts.setUp;
            continue;
        case EntryVerdict::noMove:
            ++counts.noMove;
            if (entry.cutAtPly == 0)
                notes += where + "first move \"" + entry.badMove +
                         "\" is not a legal move; game left out\n";
            continue;
        case EntryVerdict::kept:
            break;
        }
        if (counts.kept == bookGames) {
            ++counts.overLimit;
            continue;
        }
        ++counts.kept;
        counts.plies += entry.plies;
        book += entry.text;
        if (entry.cutAtPly >= 0) {
            ++counts.cut;
            notes += where + "move \"" + entry.badMove + "\" after " + std::to_string(entry.plies) +
                     " plies is not a legal move; the plies before it are kept\n";
        }
    }
}

std::string summaryLine(const BookCounts& c) {
    std::string line = std::to_string(c.games) + " games read, " + std::to_string(c.kept) +
                       " kept with " + std::to_string(c.plies) + " plies";
    if (c.cut > 0) line += " (" + std::to_string(c.cut) + " cut at an unreadable move)";
    std::string out;
    auto add = [&out](int n, const char* why) {
        if (n > 0) out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + why;
    };
    add(c.withoutEngine, "without the engine");
    add(c.setUp, "from a set-up position or another variant");
    add(c.noMove, "without a readable first move");
    add(c.overLimit, "beyond the 1024 the engine reads");
    if (!out.empty()) line += "; left out: " + out;
    return line;
}
