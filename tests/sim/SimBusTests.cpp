// The simulated bus as a client sees it: plug and unplug, the stand-ins'
// answers, opens with each access the tool uses, raw reports, and a vanishing
// interface.
#include "sim/SimDevice.h"
#include "tests/sim/SimTestUtil.h"
#include "tests/support/SimDeviceExe.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace
{
// Device paths are named pipe paths; the plug test checks that the first path starts with this
// prefix.
const std::wstring PIPE_PREFIX = L"\\\\.\\pipe\\";

TEST(SimBus, PlugListsBothInterfacesAndUnplugRemovesThem)
{
    CSimDevice device;
    // Nothing is plugged yet, so the bus must list no interfaces.
    EXPECT_TRUE(ListHidPaths().empty());
    ASSERT_TRUE(device.Plug());
    const std::vector<std::wstring> paths = ListHidPaths();
    ASSERT_EQ(paths.size(), 2u);
    // Listed in interface order, mi_00 before mi_01.
    EXPECT_EQ(paths[0], device.DevicePath(0));
    EXPECT_EQ(paths[1], device.DevicePath(1));
    EXPECT_EQ(paths[0].compare(0, PIPE_PREFIX.size(), PIPE_PREFIX), 0);
    EXPECT_NE(paths[0].find(L"hid#vid_1a2c&pid_1525&mi_00#"), std::wstring::npos);
    EXPECT_NE(paths[1].find(L"hid#vid_1a2c&pid_1525&mi_01#"), std::wstring::npos);
    EXPECT_TRUE(device.IsPresent());

    device.Unplug();
    EXPECT_FALSE(device.IsPresent());
    EXPECT_TRUE(ListHidPaths().empty());
    // An unplugged interface's path refuses to open.
    HANDLE h = Open(device.DevicePath(0), GENERIC_READ | GENERIC_WRITE);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);

    ASSERT_TRUE(device.Plug());
    EXPECT_EQ(ListHidPaths(), paths); // the same paths come back
    // ListHidPaths must have destroyed every device info set it created.
    EXPECT_EQ(SimReadCounters().nOpenDeviceInfoSets, 0);
}

TEST(SimBus, CountsEveryStandInCall)
{
    CSimDevice device;
    ASSERT_TRUE(device.Plug());
    // Clears the counts left by Plug and earlier tests, so only the calls below are counted.
    SimResetCounters();
    ListHidPaths(); // one set, three enumerations (two found), two details each
    HANDLE h = Open(device.DevicePath(0), 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    QueryAttrCaps(h);
    CloseHandle(h);
    const CSimCounters c = SimReadCounters();
    EXPECT_EQ(c.nCalls[SIM_CALL_GET_CLASS_DEVS], 1);
    EXPECT_EQ(c.nCalls[SIM_CALL_ENUM_DEVICE_INTERFACES], 3);
    EXPECT_EQ(c.nCalls[SIM_CALL_GET_INTERFACE_DETAIL], 4);
    EXPECT_EQ(c.nCalls[SIM_CALL_DESTROY_DEVICE_INFO_LIST], 1);
    EXPECT_EQ(c.nCalls[SIM_CALL_GET_ATTRIBUTES], 1);
    EXPECT_EQ(c.nCalls[SIM_CALL_GET_PREPARSED_DATA], 1);
    EXPECT_EQ(c.nCalls[SIM_CALL_GET_CAPS], 1);
    EXPECT_EQ(c.nCalls[SIM_CALL_FREE_PREPARSED_DATA], 1);
    EXPECT_EQ(c.nOpenDeviceInfoSets, 0);
    EXPECT_EQ(c.nOpenPreparsedData, 0);
}

TEST(SimBus, OutstandingSetsAndPreparsedDataAreCounted)
{
    CSimDevice device;
    ASSERT_TRUE(device.Plug());
    HANDLE h = Open(device.DevicePath(1), 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A set taken directly and left open for now, so the outstanding-set count can be seen at 1
    // before it is destroyed.
    HDEVINFO hSet = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, 0);
    PHIDP_PREPARSED_DATA pData = nullptr;
    ASSERT_TRUE(HidD_GetPreparsedData(h, &pData));
    EXPECT_EQ(SimReadCounters().nOpenDeviceInfoSets, 1);
    EXPECT_EQ(SimReadCounters().nOpenPreparsedData, 1);
    SetupDiDestroyDeviceInfoList(hSet);
    HidD_FreePreparsedData(pData);
    EXPECT_EQ(SimReadCounters().nOpenDeviceInfoSets, 0);
    EXPECT_EQ(SimReadCounters().nOpenPreparsedData, 0);
    EXPECT_EQ(HidP_GetCaps(pData, nullptr), HIDP_STATUS_INVALID_PREPARSED_DATA); // freed block is refused
    CloseHandle(h);
}

// Every open the tool makes works on the pipe and the stand-in describes it.
struct COpenCase
{
    DWORD dwAccess;
    DWORD dwFlags;
};

class SimBusOpen : public testing::TestWithParam<COpenCase>
{
};

TEST_P(SimBusOpen, AttributesAndCapsForEachAccess)
{
    CSimDeviceConfig config;
    // Non-default version and report lengths, so the checks below prove the values come from the
    // config and not from fixed ones.
    config.wVersion = 0x0213;
    config.wInputLen = 33;
    config.wOutputLen = 1025;
    CSimDevice device(config);
    ASSERT_TRUE(device.Plug());
    for (int nInterface = 0; nInterface < 2; ++nInterface)
    {
        HANDLE h = Open(device.DevicePath(nInterface), GetParam().dwAccess, GetParam().dwFlags);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        // Waits up to 2 s for the device to register this as the one open handle on the interface,
        // and below for the count to drop back to 0 after the close.
        EXPECT_TRUE(device.WaitOpenHandles(nInterface, 1, 2000));
        const CAttrCaps r = QueryAttrCaps(h);
        ASSERT_TRUE(r.bAttributes);
        ASSERT_TRUE(r.bCaps);
        EXPECT_EQ(r.attributes.VendorID, 0x1A2C);
        EXPECT_EQ(r.attributes.ProductID, 0x1525);
        EXPECT_EQ(r.attributes.VersionNumber, 0x0213);
        EXPECT_EQ(r.caps.UsagePage, 0xFF00);
        EXPECT_EQ(r.caps.Usage, 0x0001);
        EXPECT_EQ(r.caps.InputReportByteLength, 33);
        EXPECT_EQ(r.caps.OutputReportByteLength, 1025);
        CloseHandle(h);
        EXPECT_TRUE(device.WaitOpenHandles(nInterface, 0, 2000));
    }
    // Every QueryAttrCaps call must free the preparsed data it took.
    EXPECT_EQ(SimReadCounters().nOpenPreparsedData, 0);
}

INSTANTIATE_TEST_SUITE_P(ToolOpens, SimBusOpen,
                         testing::Values(COpenCase{GENERIC_READ | GENERIC_WRITE, OVERLAPPED_OPEN},
                                         COpenCase{GENERIC_WRITE, OVERLAPPED_OPEN},
                                         COpenCase{GENERIC_READ, OVERLAPPED_OPEN}, COpenCase{0, 0}));

// The knob fails the capability query of its interface only; the attributes still answer.
TEST(SimBus, CapsFailKnob)
{
    CSimDeviceConfig config;
    config.bCapsFail[0] = true;
    CSimDevice device(config);
    ASSERT_TRUE(device.Plug());
    for (int nInterface = 0; nInterface < 2; ++nInterface)
    {
        SCOPED_TRACE(nInterface);
        HANDLE h = Open(device.DevicePath(nInterface), 0, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const CAttrCaps r = QueryAttrCaps(h);
        EXPECT_TRUE(r.bAttributes);
        // Only interface 0 is configured to fail, so interface 1 still returns its caps.
        EXPECT_EQ(r.bCaps, nInterface == 1);
        CloseHandle(h);
    }
    EXPECT_EQ(SimReadCounters().nOpenPreparsedData, 0);
}

TEST(SimBus, HandleOnNoInterfaceGetsNoAnswer)
{
    // NUL opens but is not a bus interface, so both queries must fail without leaving any
    // preparsed data behind.
    HANDLE h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    const CAttrCaps r = QueryAttrCaps(h);
    EXPECT_FALSE(r.bAttributes);
    EXPECT_FALSE(r.bCaps);
    CloseHandle(h);
    EXPECT_EQ(SimReadCounters().nOpenPreparsedData, 0);
}

// A refused access makes exactly the opens that ask for it fail.
struct CRefusalCase
{
    SIM_OPEN_REFUSAL nRefusal;
    bool bReadOpens;
    bool bWriteOpens;
};

class SimBusRefusal : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(SimBusRefusal, OnlyTheRefusedAccessFails)
{
    CSimDeviceConfig config;
    config.nOpenRefusal[0] = GetParam().nRefusal;
    CSimDevice device(config);
    ASSERT_TRUE(device.Plug());
    struct
    {
        DWORD dwAccess;
        DWORD dwFlags;
        bool bOpens;
    } const opens[] = {{GENERIC_READ | GENERIC_WRITE, OVERLAPPED_OPEN, GetParam().bReadOpens && GetParam().bWriteOpens},
                       {GENERIC_READ, OVERLAPPED_OPEN, GetParam().bReadOpens},
                       {GENERIC_WRITE, OVERLAPPED_OPEN, GetParam().bWriteOpens},
                       {0, 0, true}};
    for (const auto& open : opens)
    {
        HANDLE h = Open(device.DevicePath(0), open.dwAccess, open.dwFlags);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, open.bOpens) << std::hex << open.dwAccess;
        if (h == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        else
        {
            EXPECT_TRUE(QueryAttrCaps(h).bCaps);
            CloseHandle(h);
        }
        // Interface 1 is untouched by interface 0's refusal.
        HANDLE h1 = Open(device.DevicePath(1), open.dwAccess, open.dwFlags);
        EXPECT_NE(h1, INVALID_HANDLE_VALUE);
        CloseHandle(h1);
    }
    // Every handle on interface 1 was closed, so its count must fall back to zero.
    EXPECT_TRUE(device.WaitOpenHandles(1, 0, 2000));
    // Closes on a write-refused interface are noticed only at its next report or at unplug.
    if (GetParam().nRefusal != SIM_REFUSE_WRITE)
    {
        EXPECT_TRUE(device.WaitOpenHandles(0, 0, 2000));
    }
}

INSTANTIATE_TEST_SUITE_P(Refusals, SimBusRefusal,
                         testing::Values(CRefusalCase{SIM_REFUSE_NONE, true, true},
                                         CRefusalCase{SIM_REFUSE_READ, false, true},
                                         CRefusalCase{SIM_REFUSE_WRITE, true, false}));

// A start command written by hand; the device answers on every open handle.
TEST(SimBus, RawReportExchange)
{
    CSimDeviceConfig config;
    config.wInputLen = 20;
    config.wOutputLen = 30;
    CSimDevice device(config);
    ASSERT_TRUE(device.Plug());
    HANDLE hWrite = Open(device.DevicePath(0), GENERIC_WRITE);
    HANDLE hRead = Open(device.DevicePath(0), GENERIC_READ);
    ASSERT_NE(hWrite, INVALID_HANDLE_VALUE);
    ASSERT_NE(hRead, INVALID_HANDLE_VALUE);

    std::vector<BYTE> out(30, 0);
    // A start command built byte by byte, padded with zeros to the 30-byte output report length.
    const BYTE start[] = {0x00, 0x0A, 0x01, 0x00, 0x80, 2, 0, 0, 0, 0x00, 0x1C, 0x07, 0x00, 64, 0, 0, 0};
    std::copy(std::begin(start), std::end(start), out.begin());
    EXPECT_EQ(WriteReport(hWrite, out), 30);

    std::vector<BYTE> in;
    // The answer fills the 20-byte input report even though its content is shorter.
    ASSERT_EQ(ReadReport(hRead, &in, 20), 20);
    const std::vector<BYTE> expected = {0x00, 0x0A, 0x01, 0x00, 0x80, 0x00, 0x1C, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0,    0,    0};
    EXPECT_EQ(in, expected);
    const CSimRecord record = device.Record();
    EXPECT_EQ(record.nReports, 1);
    ASSERT_EQ(record.frameHeaders.size(), 1u);
    // The recorded header is FIRST, a frame count of 1 and command 10 (0x0A), the same layout
    // ScriptedClient::Frames builds.
    EXPECT_EQ(record.frameHeaders[0], 0x8000010Au);
    EXPECT_EQ(record.nStarts, 1);
    EXPECT_TRUE(record.protocolErrors.empty());
    CloseHandle(hWrite);
    CloseHandle(hRead);
}

TEST(SimBus, VanishedInterfaceFailsItsHandles)
{
    CSimDevice device;
    ASSERT_TRUE(device.Plug());
    HANDLE hWrite = Open(device.DevicePath(0), GENERIC_WRITE);
    HANDLE hRead = Open(device.DevicePath(0), GENERIC_READ);
    ASSERT_NE(hRead, INVALID_HANDLE_VALUE);

    // A read pending when the device leaves completes with an error.
    std::vector<BYTE> in(65);
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The read is left pending with nothing to answer it, so only the unplug can complete it.
    EXPECT_FALSE(ReadFile(hRead, in.data(), 65, nullptr, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    device.Unplug();
    ASSERT_EQ(WaitForSingleObject(ov.hEvent, 2000), WAIT_OBJECT_0);
    DWORD cb = 0;
    EXPECT_FALSE(GetOverlappedResult(hRead, &ov, &cb, FALSE));
    // The pending read fails as a broken pipe, the same error a closed named pipe gives.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    CloseHandle(ov.hEvent);

    DWORD dwError = 0;
    EXPECT_EQ(WriteReport(hWrite, std::vector<BYTE>(65, 0), 1000, &dwError), -1);
    // The failures must be immediate errors; a time-out would mean the dead handle still looks
    // alive.
    EXPECT_NE(dwError, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(ReadReport(hRead, &in, 65, 1000, &dwError), -1);
    EXPECT_NE(dwError, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(QueryAttrCaps(hRead).bAttributes);
    EXPECT_EQ(Open(device.DevicePath(0), GENERIC_READ), INVALID_HANDLE_VALUE);
    CloseHandle(hWrite);
    CloseHandle(hRead);

    // Back again: new opens work, the old handles stay dead.
    ASSERT_TRUE(device.Plug());
    HANDLE hAgain = Open(device.DevicePath(0), GENERIC_READ | GENERIC_WRITE);
    EXPECT_NE(hAgain, INVALID_HANDLE_VALUE);
    CloseHandle(hAgain);
}

TEST(SimBus, ExtraInterfacesAndMissingInterface1)
{
    CSimDeviceConfig config;
    config.bInterface1Missing = true;
    CSimExtraInterface before;
    before.wVid = 0x046D;
    before.wPid = 0xC077;
    // -1 gives no mi_ part in the path, as the expected substring for paths[0] shows.
    before.nMi = -1;
    // Listed before the device's own interfaces, so the order below is extra 0, interface 0, extra
    // 1.
    before.bBeforeDevice = true;
    CSimExtraInterface after;
    after.wPid = 0x1526;
    after.nMi = 2;
    after.nCol = 1;
    config.extras = {before, after};
    CSimDevice device(config);
    ASSERT_TRUE(device.Plug());
    const std::vector<std::wstring> paths = ListHidPaths();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], device.ExtraPath(0));
    EXPECT_EQ(paths[1], device.DevicePath(0));
    EXPECT_EQ(paths[2], device.ExtraPath(1));
    // With interface 1 missing, the device reports an empty path for it.
    EXPECT_TRUE(device.DevicePath(1).empty());
    EXPECT_NE(paths[0].find(L"hid#vid_046d&pid_c077#"), std::wstring::npos);
    EXPECT_NE(paths[2].find(L"hid#vid_1a2c&pid_1526&mi_02&col01#"), std::wstring::npos);

    HANDLE h = Open(paths[2], GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const CAttrCaps r = QueryAttrCaps(h);
    EXPECT_EQ(r.attributes.VendorID, 0x1A2C);
    EXPECT_EQ(r.attributes.ProductID, 0x1526);
    // Usage page and input length are not set in this test, so these values come from the extra
    // interface alone and not from the device's config.
    EXPECT_EQ(r.caps.UsagePage, 0x0001);
    EXPECT_EQ(r.caps.InputReportByteLength, 9);
    CloseHandle(h);
}

TEST(SimBus, DevicesOnOneBusShareTheTable)
{
    CSimDevice first;
    CSimDeviceConfig config;
    config.wPid = 0x1530;
    CSimDevice second(config);
    ASSERT_TRUE(first.Plug());
    ASSERT_TRUE(second.Plug());
    // Two devices on one bus list two interfaces each.
    EXPECT_EQ(ListHidPaths().size(), 4u);
    first.Unplug();
    const std::vector<std::wstring> paths = ListHidPaths();
    ASSERT_EQ(paths.size(), 2u);
    // The second device's interfaces remain after the first is unplugged.
    EXPECT_EQ(paths[0], second.DevicePath(0));
}

struct CRestartCase
{
    SIM_RESTART_MODE nMode;
    bool bLeaves;
    bool bReturns;
};

class SimBusRestart : public testing::TestWithParam<CRestartCase>
{
};

TEST_P(SimBusRestart, LeavesAndReturnsPerTheKnobs)
{
    // Only catches a hang: a plug or an unplug costs the device a few hundred
    // milliseconds of its own, far more on a busy machine.
    const DWORD HANG_MS = 60000;
    CSimDeviceConfig config;
    config.nRestartMode = GetParam().nMode;
    // Short delays keep the test fast; the time checks below allow 10 ms and 50 ms of slack under
    // them for timer granularity.
    config.dwRestartLeaveMs = 100;
    config.dwRestartReturnMs = 400;
    CSimDevice device(config);
    ASSERT_TRUE(device.Plug());
    const ULONGLONG qwStart = GetTickCount64();
    device.Restart();
    if (GetParam().bLeaves)
    {
        ASSERT_TRUE(device.WaitPresent(false, HANG_MS));
        EXPECT_GE(GetTickCount64() - qwStart, 90u);
    }
    const ULONGLONG qwLeft = GetTickCount64();
    // What did not happen is read once the device's restart has run its course.
    ASSERT_TRUE(device.WaitRestartsRun(1, HANG_MS));
    EXPECT_EQ(device.IsPresent(), !GetParam().bLeaves || GetParam().bReturns);
    // The first Plug counts once; only a restart that leaves and comes back adds a second.
    EXPECT_EQ(device.Record().nPlugs, GetParam().bLeaves && GetParam().bReturns ? 2 : 1);
    if (GetParam().bReturns)
    {
        EXPECT_GE(GetTickCount64() - qwLeft, 350u);
        EXPECT_EQ(ListHidPaths().size(), 2u);
    }
    else
    {
        // A device that never returns stays gone; one that never leaves stays listed.
        EXPECT_EQ(ListHidPaths().size(), GetParam().bLeaves ? 0u : 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SimBusRestart,
                         testing::Values(CRestartCase{SIM_RESTART_NORMAL, true, true},
                                         CRestartCase{SIM_RESTART_NEVER_LEAVES, false, false},
                                         CRestartCase{SIM_RESTART_NEVER_RETURNS, true, false}));
} // namespace

namespace
{
// The device as its own process: the stand-ins here see what it plugs.
bool RunProcess(const std::wstring& strCommand, PROCESS_INFORMATION* pInfo)
{
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    std::wstring strLine = strCommand;
    // The command is copied because CreateProcessW may write into the command line buffer it gets.
    return CreateProcessW(nullptr, &strLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                          pInfo) != FALSE;
}

TEST(SimBusProcess, DevicePluggedByAnotherProcessIsListedAndAnswers)
{
    SimUsePrivateBus();
    // A bus name taken from the process id keeps concurrent test processes on separate buses.
    const std::wstring strBus = L"x" + std::to_wstring(GetCurrentProcessId());
    SetEnvironmentVariableW(SIM_BUS_ENV, strBus.c_str());
    const std::wstring strExe = L"\"" + SimDeviceExePath() + L"\"";
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(RunProcess(strExe + L" --bus " + strBus + L" --pid 1525 --in 17 --out 64 --seconds 30", &pi));

    std::vector<std::wstring> paths;
    // Polls for up to 5 s, 500 times 10 ms, for the other process to plug both interfaces.
    for (int i = 0; i < 500 && paths.size() < 2; ++i)
    {
        Sleep(10);
        paths = ListHidPaths();
    }
    ASSERT_EQ(paths.size(), 2u);
    HANDLE h = Open(paths[0], GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const CAttrCaps r = QueryAttrCaps(h);
    EXPECT_EQ(r.caps.InputReportByteLength, 17);
    EXPECT_EQ(r.caps.OutputReportByteLength, 64);
    CloseHandle(h);

    PROCESS_INFORMATION piStop = {};
    // A second process with --stop ends the first, which must then exit with 0 and take its
    // interfaces off the bus.
    ASSERT_TRUE(RunProcess(strExe + L" --bus " + strBus + L" --stop", &piStop));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    DWORD dwExit = 99;
    GetExitCodeProcess(pi.hProcess, &dwExit);
    EXPECT_EQ(dwExit, 0u);
    EXPECT_TRUE(ListHidPaths().empty());
    WaitForSingleObject(piStop.hProcess, 10000);
    for (HANDLE hClose : {pi.hProcess, pi.hThread, piStop.hProcess, piStop.hThread})
        CloseHandle(hClose);
}
} // namespace

namespace
{
// The link waits on the device handle itself (no event in the OVERLAPPED):
// the pipe handle must signal each completion and be reset by the next I/O.
TEST(SimBus, TransferWithoutEventSignalsTheHandle)
{
    CSimDevice device;
    ASSERT_TRUE(device.Plug());
    HANDLE hWrite = Open(device.DevicePath(0), GENERIC_WRITE);
    HANDLE hRead = Open(device.DevicePath(0), GENERIC_READ);
    ASSERT_NE(hRead, INVALID_HANDLE_VALUE);
    std::vector<BYTE> in(65);
    // Two rounds: the second proves the next ReadFile reset the handle that the first completion
    // signalled.
    for (int i = 0; i < 2; ++i)
    {
        OVERLAPPED ovRead = {};
        DWORD cb = 0;
        EXPECT_FALSE(ReadFile(hRead, in.data(), 65, &cb, &ovRead));
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        // Before anything is written the handle must not be signalled, or a completion could not
        // be told apart.
        EXPECT_EQ(WaitForSingleObject(hRead, 100), static_cast<DWORD>(WAIT_TIMEOUT));

        std::vector<BYTE> out(65, 0);
        const BYTE start[] = {0x00, 0x0A, 0x01, 0x00, 0x80, 2, 0, 0, 0, 0x00, 0x1C, 0x07, 0x00, 64};
        std::copy(std::begin(start), std::end(start), out.begin());
        OVERLAPPED ovWrite = {};
        if (!WriteFile(hWrite, out.data(), 65, &cb, &ovWrite))
        {
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
            // With no event in the OVERLAPPED, a pending write is awaited on the write handle
            // itself.
            ASSERT_EQ(WaitForSingleObject(hWrite, 3000), WAIT_OBJECT_0);
        }
        ASSERT_EQ(WaitForSingleObject(hRead, 3000), WAIT_OBJECT_0);
        EXPECT_TRUE(GetOverlappedResult(hRead, &ovRead, &cb, TRUE));
        EXPECT_EQ(cb, 65u);
        EXPECT_EQ(in[1], 0x0A);
    }
    // A wait that runs out and a cancel leave the handle usable.
    OVERLAPPED ov = {};
    DWORD cb = 0;
    EXPECT_FALSE(ReadFile(hRead, in.data(), 65, &cb, &ov));
    // Waiting on the handle of a read that never completes times out.
    EXPECT_EQ(WaitForSingleObject(hRead, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(CancelIo(hRead));
    EXPECT_FALSE(GetOverlappedResult(hRead, &ov, &cb, TRUE));
    // The cancelled read reports an aborted operation, and the handle stays open and is closed
    // normally.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    CloseHandle(hWrite);
    CloseHandle(hRead);
}
} // namespace
