#include "protocol/protocol.h"

int handleCommand(char*) { return resultNone; }
int readAndExecute(Color) { return resultQuit; }
int playInputMove(char*, Color, Move* moveOut) { return *moveOut = 0, resultNone; }
int handleSearchInput() { return 1; }
