#include "ConsoleCapture.h"
#include "HangWatch.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (CConsoleCapture::IsConsoleHost(argc, argv))
        return CConsoleCapture::HostConsole(argv);
    // Unbuffered: whatever a test printed is there even if it is killed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Trace lines go to the process console: give every test process one to read back.
    CConsoleCapture::AttachFreshConsole();
    testing::InitGoogleTest(&argc, argv);
    CHangWatch::Install();
    return RUN_ALL_TESTS();
}
