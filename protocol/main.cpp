#include "protocol/protocol.h"

int main(int argc, char** argv) {
    initializeEngine();
    applyCommandLine(argc, argv);
    return mainLoop();
}
