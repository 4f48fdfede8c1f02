// Stands in for a test that Wine stops serving. check_server_loss.sh runs it,
// kills or stops the session's wineserver while it waits and checks how the
// run ends; that test only ends when its runner ends it. The others stand in
// for runs that pass and must pass through the runner's watch.

#include "sim/SimBus.h"
#include "sim/SimDevice.h"
#include "tests/support/HangWatch.h"
#include "tests/support/SimDeviceExe.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
int PresentInterfaces()
{
    SIM_BUS_STATE* pBus = SimBusState();
    if (pBus == nullptr)
        return 0;
    CSimBusLock lock;
    int nPresent = 0;
    for (const SIM_INTERFACE_ENTRY& entry : pBus->interfaces)
        nPresent += entry.bPresent != 0;
    return nPresent;
}
} // namespace

// A device process beside it, as in the window and acceptance runs: the
// session's end must leave that one behind no more than the test itself.
TEST(SessionProbe, WaitsBesideADeviceProcess)
{
    SimUsePrivateBus();
    wchar_t szBus[SIM_BUS_NAME_CHARS];
    SimBusName(szBus, SIM_BUS_NAME_CHARS);
    std::wstring strCommand = L"\"" + SimDeviceExePath() + L"\" --bus " + szBus;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);

    const ULONGLONG qwDeadline = GetTickCount64() + 60000;
    while (PresentInterfaces() < 2 && GetTickCount64() < qwDeadline)
        Sleep(20);
    ASSERT_EQ(2, PresentInterfaces());
    // In one write: the device process writes to the same file, and its line
    // once came between the pieces of an unbuffered printf.
    const char szReady[] = "probe: device plugged, waiting\n";
    DWORD cbWritten = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), szReady, sizeof(szReady) - 1, &cbWritten, nullptr);

    HANDLE hNever = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(hNever, 120000);
    ADD_FAILURE() << "nothing ended the probe within 120 s";
    CloseHandle(hNever);
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
}

// Its name in the summary's list of skipped tests is a passing run's last
// line; the test after it ends with OK, the line that ends a test.
TEST(SessionProbe, Skipped)
{
    GTEST_SKIP() << "a skipped test leaves its run passed";
}

// A test of a program without the in-process watch (run with --no-hang-watch,
// as the acceptance driver has none) that runs past wine-run.sh's hang limit,
// its grace of 15 s and its first look at the server, which still answers.
TEST(SessionProbe, OutlastsTheHangLimit)
{
    const char* pszLimit = std::getenv("TOLVANE_TEST_HANG_SECONDS");
    const long nLimit = pszLimit != nullptr ? std::strtol(pszLimit, nullptr, 10) : 0;
    ASSERT_GT(nLimit, 0);
    ASSERT_LE(nLimit, 60) << "a short limit only: the test waits past it";
    Sleep(static_cast<DWORD>(nLimit + 25) * 1000);
    HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, hEvent);
    SetEvent(hEvent);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hEvent, 0));
    CloseHandle(hEvent);
}

// The support library's main less its console: with --no-hang-watch, a
// program without the in-process watch.
int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    testing::InitGoogleTest(&argc, argv);
    bool bWatch = true;
    for (int i = 1; i < argc; ++i)
        bWatch = bWatch && std::strcmp(argv[i], "--no-hang-watch") != 0;
    if (bWatch)
        CHangWatch::Install();
    return RUN_ALL_TESTS();
}
