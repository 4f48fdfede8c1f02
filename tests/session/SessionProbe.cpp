// Stands in for a test that Wine stops serving. check_server_loss.sh runs it,
// kills or stops the session's wineserver while it waits and checks how the
// run ends; its one test only ends when its runner ends it.

#include "sim/SimBus.h"
#include "sim/SimDevice.h"
#include "tests/support/SimDeviceExe.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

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
    std::printf("probe: device plugged, waiting\n");

    HANDLE hNever = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(hNever, 120000);
    ADD_FAILURE() << "nothing ended the probe within 120 s";
    CloseHandle(hNever);
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
}
