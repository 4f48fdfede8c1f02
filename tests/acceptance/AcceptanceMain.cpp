// The acceptance driver: the acceptance runs (GoogleTest); with --watch the
// demo's window watcher; with --bench the tool's figures for scripts/bench.sh.
#include "ToolBench.h"
#include "Watch.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--watch") == 0)
        return RunWatch(argc, argv);
    if (argc > 1 && strcmp(argv[1], "--bench") == 0)
        return RunToolBench();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
