// SPDX-License-Identifier: GPL-3.0-or-later
#include "datagen/datagen.h"
#include "tablebases/tablebases.h"

namespace {

// The generator of game index: the run's seed and the index mixed apart.
OpeningRandom gameRandom(uint64_t seed, uint64_t index) {
    OpeningRandom mix{seed};
    const uint64_t a = mix.next();
    OpeningRandom mixIndex{index ^ 0x6a09e667f3bcc909ull};
    return OpeningRandom{a ^ mixIndex.next()};
}

// The tables' result for White when the position is in them, else 2.
int tablebaseResult() {
    if (tablebasePieces == 0 || (board.positionFlags & castlingRights) != 0) return 2;
    if (bitCount(board.colorBoards[White] | board.colorBoards[Black]) > largestTablebase())
        return 2;
    int score = 0;
    const int bound = probeTablebaseScore(board.sideToMove, 0, score);
    if (bound == 0) return 2;
    const int forSide = bound == tablebaseLower ? 1 : bound == tablebaseUpper ? -1 : 0;
    return board.sideToMove == White ? forSide : -forSide;
}

bool quietMove(Move m) {
    return moveCaptured(m) == noPiece && !(movePiece(m) == pawn && movePromotion(m) != noPiece);
}

} // namespace

GameOutcome playSelfPlayGame(const GameSettings& settings, uint64_t index) {
    GameOutcome game;
    OpeningRandom random = gameRandom(settings.seed, index);
    const std::string fen = drawOpening(random, settings.opening);
    setupPosition(fen.c_str());
    forgetSearches();

    const int startSide = board.sideToMove;
    const int startFullMove = plyIndex() / 2 + 1;
    std::vector<int> sides;
    int winStreak = 0, drawStreak = 0;
    bool over = false;
    while (!over) {
        const Color side = board.sideToMove;
        if (settings.tablebases) {
            const int result = tablebaseResult();
            if (result != 2) {
                game.result = result;
                game.end = GameEnd::tablebase;
                break;
            }
        }
        int score = 0;
        const Move m = searchToNodes(settings.nodes, score);
        if (m == 0) {
            // Only an opening without moves gets here: playGameMove ends the others.
            const bool mated = checkersOf(side) != 0;
            game.result = mated ? (side == White ? -1 : 1) : 0;
            game.end = mated ? GameEnd::mate : GameEnd::stalemate;
            break;
        }
        const int whiteScore = side == White ? score : -score;
        if (score >= decisiveScore || score <= -decisiveScore) {
            game.result = whiteScore > 0 ? 1 : -1;
            game.end = GameEnd::mateScore;
            break;
        }
        if (checkersOf(side) == 0 && quietMove(m)) {
            const int fullMove = startFullMove + (startSide + game.plies) / 2;
            game.records.push_back(boardRecord(score, 0, fullMove));
            sides.push_back(side);
        }

        winStreak = whiteScore >= winScore    ? (winStreak > 0 ? winStreak + 1 : 1)
                    : whiteScore <= -winScore ? (winStreak < 0 ? winStreak - 1 : -1)
                                              : 0;
        if (winStreak >= winPlies || winStreak <= -winPlies) {
            game.result = winStreak > 0 ? 1 : -1;
            game.end = GameEnd::winAdjudicated;
            break;
        }
        drawStreak = score <= drawScore && score >= -drawScore ? drawStreak + 1 : 0;
        if (game.plies >= drawFromPly && drawStreak >= drawPlies) {
            game.end = GameEnd::drawAdjudicated;
            break;
        }

        const int code = playGameMove(m);
        ++game.plies;
        over = true;
        switch (code) {
        case resultWhiteMated:
            game.result = -1;
            game.end = GameEnd::mate;
            break;
        case resultBlackMated:
            game.result = 1;
            game.end = GameEnd::mate;
            break;
        case resultStalemate:
            game.end = GameEnd::stalemate;
            break;
        case resultRepetition:
            game.end = GameEnd::repetition;
            break;
        case resultFiftyMoves:
            game.end = GameEnd::fiftyMoves;
            break;
        case resultInsufficient:
            game.end = GameEnd::insufficient;
            break;
        default:
            over = game.plies >= settings.maxPlies;
            game.end = GameEnd::maxLength;
        }
    }
    // The result, from each recorded side to move's view.
    for (size_t i = 0; i < game.records.size(); ++i) {
        const int result = sides[i] == White ? game.result : -game.result;
        game.records[i][26] = static_cast<uint8_t>(static_cast<int8_t>(result));
    }
    return game;
}
