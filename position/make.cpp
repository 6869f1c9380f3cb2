#include <cstring>

#include "position/position.h"

int takeBack() {
    if (recordedPlies <= 0) return 0;
    sideToMove ^= 1;
    retractMove(historyMove(gameHistory[(moveCounter - 1) & plyIndexMask]), sideToMove);
    --recordedPlies;
    return 1;
}

void savePosition(PositionState& state) {
    std::memcpy(state.pieceBoards, pieceBoards, sizeof pieceBoards);
    std::memcpy(state.colorBoards, colorBoards, sizeof colorBoards);
    std::memcpy(state.kingSquare, kingSquare, sizeof kingSquare);
    state.sideToMove = sideToMove;
    state.positionFlags = positionFlags;
    state.moveCounter = moveCounter;
    state.materialBalance = materialBalance;
    state.pieceKey = pieceKey;
    std::memcpy(state.gameHistory, gameHistory, sizeof gameHistory);
    std::memcpy(state.keyHistory, keyHistory, sizeof keyHistory);
}

void restorePosition(const PositionState& state) {
    std::memcpy(pieceBoards, state.pieceBoards, sizeof pieceBoards);
    std::memcpy(colorBoards, state.colorBoards, sizeof colorBoards);
    std::memcpy(kingSquare, state.kingSquare, sizeof kingSquare);
    sideToMove = state.sideToMove;
    positionFlags = state.positionFlags;
    moveCounter = state.moveCounter;
    materialBalance = state.materialBalance;
    pieceKey = state.pieceKey;
    std::memcpy(gameHistory, state.gameHistory, sizeof gameHistory);
    std::memcpy(keyHistory, state.keyHistory, sizeof keyHistory);
}
