#include <gtest/gtest.h>

#include "tests/engine_process.h"

// The engine starts and ends cleanly when its input ends at once.
TEST(Smoke, EndsAtEndOfInput) {
    enginetest::EngineRun run = enginetest::runEngine("");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
}
