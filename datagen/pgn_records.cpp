// SPDX-License-Identifier: GPL-3.0-or-later
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bookmaker/bookmaker.h"
#include "datagen/datagen.h"
#include "notation/notation.h"

namespace {

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string tagValue(const PgnGame& game, const char* name) {
    for (const auto& [tag, value] : game.tags)
        if (tag == name) return value;
    return "";
}

bool quietMove(Move m) {
    return moveCaptured(m) == noPiece && !(movePiece(m) == pawn && movePromotion(m) != noPiece);
}

// The records of one game, or false when it is left out.
bool gameRecords(const PgnGame& game, const std::string& engine,
                 std::vector<TrainingRecord>& records, PgnRecordCounts& counts) {
    const std::string resultTag = tagValue(game, "Result");
    const int result = resultTag == "1-0" ? 1 : resultTag == "0-1" ? -1 : 0;
    if (resultTag != "1-0" && resultTag != "0-1" && resultTag != "1/2-1/2") return false;
    const std::string variant = lowerCase(tagValue(game, "Variant"));
    if (!variant.empty() && variant != "standard" && variant != "normal" && variant != "chess")
        return false;
    const std::string name = lowerCase(engine);
    const bool engineSide[2] = {lowerCase(tagValue(game, "White")).rfind(name, 0) == 0,
                                lowerCase(tagValue(game, "Black")).rfind(name, 0) == 0};
    if (!engineSide[White] && !engineSide[Black]) return false;
    // A FEN tag that no game reaches (the side that just moved in check, a
    // pawn on the first or last rank, impossible material) is left out as a
    // position the moves could not be played from.
    const std::string fen = tagValue(game, "FEN");
    if (!setupPlayablePosition(fen.empty() ? startFen : fen.c_str())) return false;

    const int startSide = board.sideToMove;
    const int startFullMove = plyIndex() / 2 + 1;
    for (size_t i = 0; i < game.moves.size(); ++i) {
        const Color side = board.sideToMove;
        const std::string text = readableMove(game.moves[i]);
        char buffer[64];
        int m = 0;
        if (!text.empty() && text.size() < sizeof buffer) {
            strcpy(buffer, text.c_str());
            m = readMoveText(buffer, side, 0);
        }
        if (m <= 0) {
            ++counts.badMoves;
            break;
        }
        const Move move = static_cast<Move>(m);
        int score = 0;
        if (engineSide[side] && i < game.comments.size() && commentScore(game.comments[i], score) &&
            std::abs(score) < decisiveScore && checkersOf(side) == 0 && quietMove(move)) {
            const int fullMove = startFullMove + (startSide + static_cast<int>(i)) / 2;
            records.push_back(boardRecord(score, side == White ? result : -result, fullMove));
            ++counts.records;
        }
        applyMove(move, side);
        board.sideToMove ^= 1;
        board.keyHistory[plyIndex()] = positionKey(board.sideToMove);
    }
    return true;
}

} // namespace

bool commentScore(const std::string& comment, int& score) {
    size_t i = comment.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return false;
    int sign = 1;
    if (comment[i] == '+' || comment[i] == '-') sign = comment[i++] == '-' ? -1 : 1;
    const size_t digits = i;
    while (i < comment.size() && isdigit(static_cast<unsigned char>(comment[i]))) ++i;
    if (i == digits) return false; // a mate ("M5"), "book" and the like
    if (i < comment.size() && comment[i] == '.') {
        ++i;
        while (i < comment.size() && isdigit(static_cast<unsigned char>(comment[i]))) ++i;
    }
    // The depth follows the score in both tools' comments.
    if (i + 1 >= comment.size() || comment[i] != '/' ||
        !isdigit(static_cast<unsigned char>(comment[i + 1])))
        return false;
    // A score beyond the record's range is no score of the engine's.
    const double centipawns = strtod(comment.c_str() + digits, nullptr) * 100;
    if (!(centipawns <= recordScoreLimit)) return false;
    score = sign * static_cast<int>(std::lround(centipawns));
    return true;
}

void pgnRecords(const std::string& text, const std::string& engineName,
                std::vector<TrainingRecord>& records, PgnRecordCounts& counts) {
    for (const PgnGame& game : readPgnGames(text)) {
        ++counts.games;
        const size_t before = records.size();
        if (!gameRecords(game, engineName, records, counts))
            ++counts.skipped;
        else if (records.size() > before)
            ++counts.used;
    }
}
