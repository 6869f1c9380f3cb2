// SPDX-License-Identifier: GPL-3.0-or-later
// The data program: self-play games of the engine against itself at a fixed
// number of nodes a move, written as 32-byte training records, and the same
// records made from PGN games that carry the engine's scores in comments.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/protocol.h"

// One training record, as the trainer reads it: 32 bytes, little-endian.
constexpr int recordBytes = 32;
using TrainingRecord = std::array<uint8_t, recordBytes>;
// The score field's range; mate scores are clamped to it.
constexpr int recordScoreLimit = 32000;

// A record's fields, decoded. pieces[i] is the code of the i-th occupied
// square in increasing square order: kind (0 pawn, 1 knight, 2 bishop, 3 rook,
// 4 queen, 5 king) + 8 for a black piece.
struct RecordFields {
    uint64_t occupancy = 0;
    int pieceCount = 0;
    uint8_t pieces[32] = {};
    int score = 0;     // centipawns, side to move's view
    int result = 0;    // 1 win, 0 draw, -1 loss, side to move's view
    int side = White;  // side to move
    int halfMoves = 0; // fifty-move counter
    int fullMove = 1;
};

// The record of the board as it stands, with the score and the result for the
// side to move (score clamped to the record's range, the counters capped).
TrainingRecord boardRecord(int score, int result, int fullMove);
TrainingRecord encodeRecord(const RecordFields& fields);
RecordFields decodeRecord(const TrainingRecord& record);
// FEN text of a record's position (no castling rights, no en-passant square);
// empty when the record holds more than 32 pieces or bad piece codes.
std::string recordFen(const TrainingRecord& record);

// What a self-play game is made of; every game of a run shares them.
struct GameSettings {
    uint64_t seed = 1;
    uint64_t nodes = 5000;
    OpeningSettings opening;
    bool tablebases = false; // adjudicate by the tables once few enough pieces remain
    int maxPlies = 400;      // a game this long after its opening is a draw
};
// The adjudication thresholds.
constexpr int decisiveScore = tablebaseWinScore - maxPly; // mates and table wins
constexpr int winScore = 1000;
constexpr int winPlies = 8; // both sides' scores agree for four moves each
constexpr int drawScore = 10;
constexpr int drawPlies = 10;
constexpr int drawFromPly = 80;

enum class GameEnd : int {
    mate = 1,
    stalemate,
    repetition,
    fiftyMoves,
    insufficient,
    mateScore,
    winAdjudicated,
    drawAdjudicated,
    tablebase,
    maxLength,
    noOpening
};
struct GameOutcome {
    std::vector<TrainingRecord> records;
    int result = 0; // White's view
    int plies = 0;  // plies played after the opening
    GameEnd end = GameEnd::maxLength;
};
// Game number index of the run with settings.seed: its opening drawn from a
// generator seeded by (seed, index), every search from a fresh state, so the
// game depends on nothing else. Records the quiet positions: side to move not
// in check, the move found neither a capture nor a promotion, no mate score.
GameOutcome playSelfPlayGame(const GameSettings& settings, uint64_t index);

// A run of self-play games over worker processes, writing to out.
struct RunSettings {
    GameSettings game;
    std::string out;
    std::string bookName; // as given, for the state file
    std::string syzygyPath;
    std::vector<std::string> options; // NAME=VALUE, applied in every worker
    int threads = 1;
    uint64_t games = 0;     // 0: no limit
    uint64_t positions = 0; // 0: no limit
    double hours = 0;       // 0: no limit
    bool resume = false;
    bool append = false;
    bool seedGiven = false;
    bool quiet = false; // no progress lines
};
// Runs until the target is met or SIGINT/SIGTERM; returns the exit status.
int runSelfPlay(RunSettings settings);

// Records of the PGN games in text: positions before moves of the engine
// (its name, compared without case, begins the White or Black tag of the side
// that moved) whose comment starts with a score ("+0.35/12 0.101s",
// "-1.20/9", from the mover's view), quiet as in self-play, with the game's
// result from its [Result] tag. Games without a decisive or drawn result tag,
// from another variant, or from a FEN tag that no game reaches are left out.
struct PgnRecordCounts {
    int games = 0;
    int used = 0;    // games that gave records
    int skipped = 0; // no result, another variant, no engine side, or an impossible FEN
    int records = 0;
    int badMoves = 0; // games cut at a move that could not be read
};
void pgnRecords(const std::string& text, const std::string& engineName,
                std::vector<TrainingRecord>& records, PgnRecordCounts& counts);
// The score in centipawns that a move comment begins with; false for a mate
// score, a score beyond the record's range (+-320.00), a book move or any
// other comment.
bool commentScore(const std::string& comment, int& score);
