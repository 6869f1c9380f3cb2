#include "protocol/protocol.h"

void initializeEngine() {}
void applyCommandLine(int, char**) {}
int mainLoop() { return 0; }
int64_t currentMillis() { return 0; }
int inputAvailable() { return 0; }
