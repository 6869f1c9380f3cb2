// SPDX-License-Identifier: GPL-3.0-or-later
// Set-up shared by the fuzz targets.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "protocol/protocol.h"

// Moves into a new empty working directory (dirTemplate ends in XXXXXX), so no
// book file is found there unless the target writes one; sends the engine's
// messages nowhere, since they would drown the fuzzer's log (the fuzzer and the
// sanitizers keep writing to descriptor 2 directly); then builds the tables.
inline void prepareFuzzedEngine(char* dirTemplate) {
    if (mkdtemp(dirTemplate) == nullptr || chdir(dirTemplate) != 0) abort();
    if (freopen("/dev/null", "w", stdout) == nullptr) abort();
    stderr = fopen("/dev/null", "w");
    if (stderr == nullptr) abort();
    initializeEngine();
}
