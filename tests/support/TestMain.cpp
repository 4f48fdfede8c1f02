#include "ConsoleCapture.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Trace lines go to the process console: give every test process one to read back.
    CConsoleCapture::AttachFreshConsole();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
