// The link against the simulated bus: finding and opening, and the outcomes of
// single report transfers on real overlapped pipe handles.
#include "hid/HidLink.h"

#include "sim/SimDevice.h"
#include "sim/SimDeviceOptions.h"
#include "sim/SimPipeServer.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/FreedMemoryCheck.h"
#include "tests/support/HandleCount.h"
#include "tests/support/ImportPatch.h"
#include "tests/support/RawInterface.h"
#include "tests/support/ReleasedStorage.h"
#include "tests/support/SimDeviceExe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
const int DEVICE_VID = 0x1A2C;
const int DEVICE_PID = 0x1525;
const DWORD TIMEOUT_MS = 3000;
const DWORD SETTLE_MS = 2000; // the device counts opens and closes on its own thread
const DWORD TAKE_IN_MS = 10000; // a device short of the processor takes opens in late
// A find that matches opens the interface four times: the enumeration's
// short open, the write and the read handle, the capability query.
const LONG OPENS_PER_FIND = 4;


std::wstring HandleText(HANDLE h)
{
    wchar_t sz[16];
    swprintf(sz, 16, L"%08x", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(h)));
    return sz;
}

// A start command as one 64-byte frame: header {10, 1 frame, first}, then {2, 465920, 64}.
std::vector<BYTE> StartFrame()
{
    std::vector<BYTE> frame(64, 0);
    const DWORD words[4] = {0x80000100u | 10u, 2, 465920, 64};
    memcpy(frame.data(), words, sizeof(words));
    return frame;
}

// Runs a transfer that must end by its 3000 ms time-out, and checks when it
// ended: about 3 s, with a margin that still tells 3 s from 5 s.
template <typename F>
int TransferEndedByTimeOut(F transfer)
{
    const ULONGLONG tStart = GetTickCount64();
    const int nResult = transfer();
    const ULONGLONG tElapsed = GetTickCount64() - tStart;
    EXPECT_GE(tElapsed, TIMEOUT_MS - 50);
    EXPECT_LT(tElapsed, TIMEOUT_MS + 1000);
    return nResult;
}

// Tells when a transfer on another thread waits on its abort event. The
// transfer's wait call comes here through the program's import table: the
// objects are taken by handles of this watch's own before it says so, as the
// system's wait holds them once it has begun. A link destroyed after that
// ends the wait by its abort event; destroyed between the transfer's reset of
// the event and its wait call, it would fail that call instead.
class CTransferWaitWatch
{
public:
    explicit CTransferWaitWatch(HANDLE hAbort)
        : m_hAbort(hAbort), m_hEntered(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_patch("kernel32.dll", "WaitForMultipleObjects", &CTransferWaitWatch::Wait)
    {
        s_pActive = this;
    }
    ~CTransferWaitWatch()
    {
        s_pActive = nullptr;
        CloseHandle(m_hEntered);
    }
    CTransferWaitWatch(const CTransferWaitWatch&) = delete;
    CTransferWaitWatch& operator=(const CTransferWaitWatch&) = delete;

    bool Applied() const { return m_patch.Applied(); }
    bool WaitEntered() const { return WaitForSingleObject(m_hEntered, TIMEOUT_MS) == WAIT_OBJECT_0; }

private:
    using WaitFn = DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD);

    // Every other wait of the process (the device's threads) passes through.
    static DWORD WINAPI Wait(DWORD nCount, const HANDLE* pHandles, BOOL bWaitAll, DWORD dwMs)
    {
        CTransferWaitWatch* pWatch = s_pActive;
        if (pWatch == nullptr || nCount > MAXIMUM_WAIT_OBJECTS ||
            std::find(pHandles, pHandles + nCount, pWatch->m_hAbort) == pHandles + nCount)
            return s_pfnOriginal(nCount, pHandles, bWaitAll, dwMs);
        HANDLE copies[MAXIMUM_WAIT_OBJECTS] = {};
        for (DWORD i = 0; i < nCount; ++i)
            copies[i] = DuplicateOf(pHandles[i]);
        SetEvent(pWatch->m_hEntered);
        const DWORD dwResult = s_pfnOriginal(nCount, copies, bWaitAll, dwMs);
        for (DWORD i = 0; i < nCount; ++i)
            CloseHandle(copies[i]);
        return dwResult;
    }

    HANDLE m_hAbort;
    HANDLE m_hEntered;
    CImportPatch m_patch;
    static CTransferWaitWatch* volatile s_pActive;
    // Set before any patch: the device's threads wait through the slot from
    // the moment it is patched, before the watch is active.
    static const WaitFn s_pfnOriginal;
};

CTransferWaitWatch* volatile CTransferWaitWatch::s_pActive = nullptr;
const CTransferWaitWatch::WaitFn CTransferWaitWatch::s_pfnOriginal =
    CImportPatch::Exported<CTransferWaitWatch::WaitFn>("kernel32.dll", "WaitForMultipleObjects");

// The device counts a report on its own thread, a moment after the write
// that carried it returned.
bool WaitReports(const CSimDevice& device, long nCount)
{
    const ULONGLONG qwEnd = GetTickCount64() + SETTLE_MS;
    while (device.Record().nReports < nCount)
    {
        if (GetTickCount64() >= qwEnd)
            return false;
        Sleep(1);
    }
    return true;
}

// Which side of the link a transfer uses.
struct LINK_SIDE
{
    HANDLE CHidLink::*pmDevice;
    HANDLE CHidLink::*pmAbort;
    HANDLE CHidLink::*pmMutex;
};
const LINK_SIDE READ_SIDE = {&CHidLink::m_hRead, &CHidLink::m_hReadAbort, &CHidLink::m_hReadMutex};
const LINK_SIDE WRITE_SIDE = {&CHidLink::m_hWrite, &CHidLink::m_hWriteAbort, &CHidLink::m_hWriteMutex};

// Starts a transfer on another thread and destroys the opened link while it
// is pending, its storage released for real: the pages are taken away at
// once, before the transfer can end (a copy of the device handle keeps it
// pending past the link's close until then). Checks that the transfer ended
// at once, never touched the released link and released its mutex, which
// the link no longer holds by then; its result.
template <typename F>
int TransferEndedByDestruction(CHidLink* pLink, CReleasedStorage& storage, const LINK_SIDE& side, F transfer)
{
    const HANDLE hKeep = DuplicateOf(pLink->*side.pmDevice);
    EXPECT_NE(nullptr, hKeep);
    const HANDLE hMutex = DuplicateOf(pLink->*side.pmMutex);
    CTransferWaitWatch watch(pLink->*side.pmAbort);
    EXPECT_TRUE(watch.Applied());
    std::atomic<int> nResult{-1};
    std::thread worker([&, pLink] { nResult = transfer(*pLink); });
    EXPECT_TRUE(watch.WaitEntered());

    const ULONGLONG tStart = GetTickCount64();
    pLink->~CHidLink();
    storage.Release();
    CloseHandle(hKeep);
    worker.join();
    EXPECT_LT(GetTickCount64() - tStart, 1500u);
    EXPECT_EQ(0, storage.Touches()) << "the transfer used the destroyed link";
    EXPECT_TRUE(IsMutexFree(hMutex)) << "the transfer did not release its mutex";
    CloseHandle(hMutex);
    return nResult;
}

class HidLinkSim : public testing::Test
{
protected:
    void Plug(const CSimDeviceConfig& config = CSimDeviceConfig())
    {
        m_pDevice.reset(new CSimDevice(config));
        ASSERT_TRUE(m_pDevice->Plug());
    }

    int FindInterface(CHidLink& link, int nMi)
    {
        const int nPid = DEVICE_PID;
        return link.FindAndOpen(DEVICE_VID, 1, &nPid, nMi, -1);
    }

    std::unique_ptr<CSimDevice> m_pDevice;
};

TEST_F(HidLinkSim, FindAndOpenTwiceReopensBothHandles)
{
    CSimDeviceConfig config;
    config.wInputLen = 33;
    config.wOutputLen = 129;
    Plug(config);
    CHidLink link;
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        SCOPED_TRACE(nRound);
        const LONG nOpensBefore = m_pDevice->Opens(0);
        EXPECT_EQ(2, FindInterface(link, 0));
        EXPECT_TRUE(IsOpenHandle(link.m_hRead));
        EXPECT_TRUE(IsOpenHandle(link.m_hWrite));
        EXPECT_NE(link.m_hRead, link.m_hWrite);
        EXPECT_EQ(33, link.m_caps.InputReportByteLength);
        EXPECT_EQ(129, link.m_caps.OutputReportByteLength);
        // The enumeration's short open, write, read and the capability query.
        EXPECT_TRUE(m_pDevice->WaitOpens(0, nOpensBefore + 4, SETTLE_MS)) << m_pDevice->Opens(0);
        // The earlier pair is gone: only the new pair stays open on the device.
        EXPECT_TRUE(m_pDevice->WaitOpenHandles(0, 2, SETTLE_MS));
        EXPECT_TRUE(m_pDevice->WaitOpenHandles(1, 0, SETTLE_MS));
    }
}

TEST_F(HidLinkSim, NoMatchLeavesEarlierHandlesAndCaps)
{
    Plug();
    CHidLink link;
    ASSERT_EQ(2, FindInterface(link, 0));
    const HANDLE hRead = link.m_hRead, hWrite = link.m_hWrite;
    const HIDP_CAPS caps = link.m_caps;

    m_pDevice->Unplug();
    EXPECT_EQ(0, FindInterface(link, 0));
    EXPECT_EQ(hRead, link.m_hRead);
    EXPECT_EQ(hWrite, link.m_hWrite);
    EXPECT_TRUE(IsOpenHandle(link.m_hRead));
    EXPECT_TRUE(IsOpenHandle(link.m_hWrite));
    EXPECT_EQ(0, memcmp(&caps, &link.m_caps, sizeof(caps)));
}

TEST_F(HidLinkSim, RefusedReadOpenLeavesOneHandle)
{
    CSimDeviceConfig config;
    config.nOpenRefusal[0] = SIM_REFUSE_READ;
    config.wInputLen = 17;
    Plug(config);
    CHidLink link;
    link.m_caps.InputReportByteLength = 999;

    CConsoleCapture capture;
    EXPECT_EQ(1, FindInterface(link, 0));
    EXPECT_TRUE(IsOpenHandle(link.m_hWrite));
    EXPECT_EQ(INVALID_HANDLE_VALUE, link.m_hRead);
    EXPECT_EQ(17, link.m_caps.InputReportByteLength);

    // The enumeration's read-write open fails too; then the write and the read open.
    std::vector<std::wstring> opens;
    for (const std::wstring& line : capture.Lines())
        if (line.rfind(L"open dev: ", 0) == 0)
            opens.push_back(line);
    const std::vector<std::wstring> expected = {L"open dev: ffffffff", L"open dev: " + HandleText(link.m_hWrite),
                                                L"open dev: ffffffff"};
    EXPECT_EQ(expected, opens);

    // A read on the failed handle fails at once; a write goes out.
    BYTE out[16] = {1};
    EXPECT_EQ(0, link.ReadReport(out, 16));
    EXPECT_EQ(0, out[0]);
    const std::vector<BYTE> frame = StartFrame();
    EXPECT_EQ(65, link.WriteReport(frame.data(), 64));
}

TEST_F(HidLinkSim, OnlyTheFirstOfSeveralMatchesIsOpened)
{
    Plug();
    CHidLink link;
    SimResetCounters();
    EXPECT_EQ(2, FindInterface(link, -1));
    EXPECT_TRUE(m_pDevice->WaitOpenHandles(0, 2, SETTLE_MS));
    EXPECT_TRUE(m_pDevice->WaitOpens(1, 1, SETTLE_MS)) << m_pDevice->Opens(1); // the enumeration's short open only
    EXPECT_TRUE(m_pDevice->WaitOpenHandles(1, 0, SETTLE_MS));
    const CSimCounters counters = SimReadCounters();
    EXPECT_EQ(0, counters.nOpenDeviceInfoSets);
    EXPECT_EQ(0, counters.nOpenPreparsedData);
}

TEST_F(HidLinkSim, CapsQueryWithAndWithoutDestination)
{
    Plug();
    const std::wstring strPath = m_pDevice->DevicePath(0);
    SimResetCounters();
    const LONG nOpens = m_pDevice->Opens(0);

    EXPECT_EQ(1, QueryHidCaps(strPath.c_str(), nullptr));
    EXPECT_TRUE(m_pDevice->WaitOpens(0, nOpens + 1, SETTLE_MS)) << m_pDevice->Opens(0);
    EXPECT_EQ(0, SimReadCounters().nCalls[SIM_CALL_GET_PREPARSED_DATA]);

    HIDP_CAPS caps = {};
    EXPECT_EQ(1, QueryHidCaps(strPath.c_str(), &caps));
    EXPECT_EQ(65, caps.InputReportByteLength);
    EXPECT_EQ(65, caps.OutputReportByteLength);
    EXPECT_EQ(0xFF00, caps.UsagePage);
    const CSimCounters counters = SimReadCounters();
    EXPECT_EQ(1, counters.nCalls[SIM_CALL_GET_CAPS]);
    EXPECT_EQ(0, counters.nOpenPreparsedData);
    EXPECT_TRUE(m_pDevice->WaitOpenHandles(0, 0, SETTLE_MS));
}

TEST_F(HidLinkSim, StartCommandRoundTrip)
{
    Plug();
    CHidLink link;
    ASSERT_EQ(2, FindInterface(link, 0));
    const std::vector<BYTE> frame = StartFrame();

    CConsoleCapture capture;
    EXPECT_EQ(65, link.WriteReport(frame.data(), 64));
    std::vector<BYTE> out(64, 0xEE);
    EXPECT_EQ(65, link.ReadReport(out.data(), 64));

    // The device took the report as a well-formed start command: ID 0, then the frame.
    const CSimRecord record = m_pDevice->Record();
    EXPECT_EQ(1, record.nStarts);
    EXPECT_TRUE(record.protocolErrors.empty());
    ASSERT_EQ(1u, record.frameHeaders.size());
    EXPECT_EQ(0x8000010Au, record.frameHeaders[0]);

    // Byte 0 of the received report is dropped: the response frame starts the output.
    const BYTE header[4] = {0x0A, 0x01, 0x00, 0x80};
    EXPECT_EQ(0, memcmp(header, out.data(), 4));
    EXPECT_EQ(0, out[63]);

    std::wstring strDump = L" 00 0a 01 00 80";
    for (int i = 5; i < 65; ++i)
    {
        wchar_t sz[4];
        swprintf(sz, 4, L" %02x", out[i - 1]);
        strDump += sz;
    }
    const std::vector<std::wstring> lines = capture.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(L"usb readex(65):" + HandleText(link.m_hRead), lines[lines.size() - 2].substr(lines[lines.size() - 2].find(L"usb readex")));
    EXPECT_EQ(strDump, lines.back());
}

TEST(HidLinkRaw, ReadDropsTheFirstByteWhateverItHolds)
{
    CRawInterface raw(L"drop");
    ASSERT_TRUE(raw.Start());
    CHidLink link;
    ASSERT_EQ(2, link.Open(raw.Path().c_str()));
    ASSERT_TRUE(raw.WaitConnections(2)); // reports go only to handles the server has taken in
    link.m_caps.InputReportByteLength = 9;
    for (BYTE bId : {BYTE(0x00), BYTE(0x7F), BYTE(0xFF)})
    {
        raw.Send({bId, 1, 2, 3, 4, 5, 6, 7, 8});
        BYTE out[8] = {};
        EXPECT_EQ(9, link.ReadReport(out, 8));
        const BYTE expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(0, memcmp(expected, out, 8));
    }
}

TEST(HidLinkRaw, TransferLengthFollowsTheCaps)
{
    CRawInterface raw(L"length");
    ASSERT_TRUE(raw.Start());
    CHidLink link;
    ASSERT_EQ(2, link.Open(raw.Path().c_str()));
    std::vector<BYTE> data(20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(0x40 + i);

    struct
    {
        USHORT wCapsLength;
        int nExpected;
    } const cases[] = {{0, 21}, {65, 21}, {21, 21}, {10, 10}};
    for (size_t i = 0; i < ARRAYSIZE(cases); ++i)
    {
        SCOPED_TRACE(cases[i].wCapsLength);
        link.m_caps.OutputReportByteLength = cases[i].wCapsLength;
        EXPECT_EQ(cases[i].nExpected, link.WriteReport(data.data(), 20));
        ASSERT_TRUE(raw.WaitReceived(i + 1));
        const std::vector<BYTE> report = raw.Received()[i];
        ASSERT_EQ(static_cast<size_t>(cases[i].nExpected), report.size());
        EXPECT_EQ(0, report[0]);
        EXPECT_TRUE(std::equal(report.begin() + 1, report.end(), data.begin()));
    }

    // The read side alike: a 21-byte report arrives whole with caps 0 and
    // is cut to a shorter input report length (the rest stays unread).
    ASSERT_TRUE(raw.WaitConnections(2));
    struct
    {
        USHORT wCapsLength;
        BYTE bFill;
        int nExpected;
    } const reads[] = {{0, 0x33, 21}, {9, 0x44, 9}};
    for (const auto& r : reads)
    {
        SCOPED_TRACE(r.wCapsLength);
        link.m_caps.InputReportByteLength = r.wCapsLength;
        raw.Send(std::vector<BYTE>(21, r.bFill));
        std::vector<BYTE> out(20, 0xCC);
        EXPECT_EQ(r.nExpected, link.ReadReport(out.data(), 20));
        std::vector<BYTE> expected(20, 0);
        std::fill(expected.begin(), expected.begin() + (r.nExpected - 1), r.bFill);
        EXPECT_EQ(expected, out);
    }
}

TEST_F(HidLinkSim, SilentDeviceTimesOutAndZeroFills)
{
    Plug();
    CHidLink link;
    ASSERT_EQ(2, FindInterface(link, 0));
    std::vector<BYTE> out(64, 0xAB);
    CConsoleCapture capture;
    EXPECT_EQ(0, TransferEndedByTimeOut([&] { return link.ReadReport(out.data(), 64); }));
    EXPECT_EQ(std::vector<BYTE>(64, 0), out);
    EXPECT_TRUE(capture.Lines().empty()); // a time-out writes no trace

    // The cancelled read is really gone: the next report reaches the next read.
    const std::vector<BYTE> frame = StartFrame();
    EXPECT_EQ(65, link.WriteReport(frame.data(), 64));
    EXPECT_EQ(65, link.ReadReport(out.data(), 64));
    EXPECT_EQ(0x0A, out[0]);
}

TEST_F(HidLinkSim, DestroyingTheLinkEndsAPendingReadAtOnce)
{
    Plug();
    CReleasedStorage storage(sizeof(CHidLink));
    CHidLink* pLink = new (storage.Get()) CHidLink();
    ASSERT_EQ(2, FindInterface(*pLink, 0));

    CConsoleCapture capture;
    std::vector<BYTE> out(64, 0xAB);
    EXPECT_EQ(0, TransferEndedByDestruction(pLink, storage, READ_SIDE,
                                            [&](CHidLink& l) { return l.ReadReport(out.data(), 64); }));
    EXPECT_EQ(std::vector<BYTE>(64, 0), out);
    EXPECT_NE(std::wstring::npos, capture.Text().find(L"read abort : ")) << capture.Text();
    EXPECT_TRUE(m_pDevice->WaitOpenHandles(0, 0, SETTLE_MS));
}

// A device that stops taking reports after the first one.
CSimDeviceConfig StallingConfig()
{
    CSimDeviceConfig config;
    config.nStallAtReport = 1;
    config.dwStallMs = 8000;
    return config;
}

TEST_F(HidLinkSim, WriteToAStalledDeviceTimesOut)
{
    Plug(StallingConfig());
    CHidLink link;
    ASSERT_EQ(2, FindInterface(link, 0));
    const std::vector<BYTE> frame = StartFrame();
    ASSERT_EQ(65, link.WriteReport(frame.data(), 64));

    CConsoleCapture capture;
    EXPECT_EQ(0, TransferEndedByTimeOut([&] { return link.WriteReport(frame.data(), 64); }));
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_EQ(1, m_pDevice->Record().nReports); // the cancelled report never arrived
}

TEST_F(HidLinkSim, DestroyingTheLinkEndsAPendingWriteAtOnce)
{
    Plug(StallingConfig());
    CReleasedStorage storage(sizeof(CHidLink));
    CHidLink* pLink = new (storage.Get()) CHidLink();
    ASSERT_EQ(2, FindInterface(*pLink, 0));
    const std::vector<BYTE> frame = StartFrame();
    ASSERT_EQ(65, pLink->WriteReport(frame.data(), 64));

    CConsoleCapture capture;
    EXPECT_EQ(0, TransferEndedByDestruction(pLink, storage, WRITE_SIDE,
                                            [&](CHidLink& l) { return l.WriteReport(frame.data(), 64); }));
    EXPECT_NE(std::wstring::npos, capture.Text().find(L"write abort : ")) << capture.Text();
    EXPECT_TRUE(WaitReports(*m_pDevice, 1));
    EXPECT_EQ(1, m_pDevice->Record().nReports);
}

// An abort event left set before a transfer does not end it: the transfer
// resets it first, so only a signal during its wait counts.
TEST_F(HidLinkSim, AbortSetBeforeATransferDoesNotEndIt)
{
    struct
    {
        const char* pszName;
        bool bWrite;
    } const cases[] = {{"read", false}, {"write", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // The device answers late (read) or takes the next report late (write),
        // so each transfer below waits.
        CSimDeviceConfig config = c.bWrite ? StallingConfig() : CSimDeviceConfig();
        config.dwStallMs = 500;
        config.dwPacingMs = c.bWrite ? 0 : 300;
        Plug(config);
        CHidLink link;
        ASSERT_EQ(2, FindInterface(link, 0));
        const std::vector<BYTE> frame = StartFrame();
        ASSERT_EQ(65, link.WriteReport(frame.data(), 64));

        CConsoleCapture capture;
        SetEvent(c.bWrite ? link.m_hWriteAbort : link.m_hReadAbort);
        std::vector<BYTE> out(64, 0);
        EXPECT_EQ(65, c.bWrite ? link.WriteReport(frame.data(), 64) : link.ReadReport(out.data(), 64));
        EXPECT_EQ(std::wstring::npos, capture.Text().find(L"abort : "));
        if (!c.bWrite)
        {
            EXPECT_EQ(0x0A, out[0]);
        }
    }
}

// A cancelled transfer that does not end (another handle keeps the device
// open after the link's destruction closed its own) is given up after a
// bound: the call returns 0 and leaves its block to the system, which still
// writes into it when the transfer ends at last, long after the call.
TEST(HidLinkRaw, CancelledTransferThatNeverEndsIsGivenUp)
{
    CRawInterface raw(L"giveup");
    ASSERT_TRUE(raw.Start());
    std::optional<CHidLink> link;
    link.emplace();
    ASSERT_EQ(2, link->Open(raw.Path().c_str()));
    ASSERT_TRUE(raw.WaitConnections(2));
    link->m_caps.InputReportByteLength = 65;
    const HANDLE hKeep = DuplicateOf(link->m_hRead);
    ASSERT_NE(nullptr, hKeep);

    CFreedMemoryCheck freed;
    const HANDLE hReturned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE hMayEnd = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<BYTE> out(64, 0xAB);
    std::atomic<int> nResult{-1};
    CTransferWaitWatch watch(link->m_hReadAbort);
    EXPECT_TRUE(watch.Applied());
    std::thread worker([&] {
        CHidLink& l = *link;
        nResult = l.ReadReport(out.data(), 64);
        SetEvent(hReturned);
        WaitForSingleObject(hMayEnd, INFINITE); // the late end of the read is delivered to this thread
    });
    EXPECT_TRUE(watch.WaitEntered());
    link.reset();

    const bool bReturned = WaitForSingleObject(hReturned, 10000) == WAIT_OBJECT_0;
    EXPECT_TRUE(bReturned) << "the transfer waits for its cancelled read without end";
    if (bReturned)
    {
        EXPECT_EQ(0, nResult);
        EXPECT_EQ(std::vector<BYTE>(64, 0), out);
        // The read still pending takes the first report; the kept handle reads the second.
        raw.Send(std::vector<BYTE>(65, 0x5A));
        raw.Send(std::vector<BYTE>(65, 0x6B));
        std::vector<BYTE> report(65);
        OVERLAPPED ov = {};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD cb = 0;
        if (!ReadFile(hKeep, report.data(), 65, nullptr, &ov))
        {
            EXPECT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), GetLastError());
        }
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ov.hEvent, 5000));
        EXPECT_TRUE(GetOverlappedResult(hKeep, &ov, &cb, TRUE));
        EXPECT_EQ(std::vector<BYTE>(65, 0x6B), report);
        CloseHandle(ov.hEvent);
    }
    CloseHandle(hKeep); // ends the read if it was never given up
    SetEvent(hMayEnd);
    worker.join();
    EXPECT_EQ(0u, freed.WrittenAfterFree()) << "a freed block was written after the call";
    CloseHandle(hMayEnd);
    CloseHandle(hReturned);
}

TEST_F(HidLinkSim, VanishingDeviceFailsTheTransfer)
{
    Plug();
    CHidLink link;
    ASSERT_EQ(2, FindInterface(link, 0));
    std::vector<BYTE> out(64, 0xAB);
    std::thread unplug([&] {
        Sleep(300);
        m_pDevice->Unplug();
    });
    const ULONGLONG tStart = GetTickCount64();
    EXPECT_EQ(0, link.ReadReport(out.data(), 64));
    unplug.join();
    EXPECT_LT(GetTickCount64() - tStart, TIMEOUT_MS);
    EXPECT_EQ(std::vector<BYTE>(64, 0), out);

    const std::vector<BYTE> frame = StartFrame();
    EXPECT_EQ(0, link.WriteReport(frame.data(), 64));
}

// The device runs in a process of its own here, so that the handles counted
// are this process's: the link's and the stand-ins'.
class CDeviceProcess
{
public:
    CDeviceProcess()
    {
        SimUsePrivateBus();
        wchar_t szBus[SIM_BUS_NAME_CHARS];
        SimBusName(szBus, SIM_BUS_NAME_CHARS);
        std::wstring strCommand = L"\"" + SimDeviceExePath() + L"\" --bus " + std::wstring(szBus);
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        if (CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            CloseHandle(m_pi.hThread);
    }
    ~CDeviceProcess()
    {
        if (m_pi.hProcess == nullptr)
            return;
        HANDLE hStop = OpenEventW(EVENT_MODIFY_STATE, FALSE, SimStopEventName().c_str());
        if (hStop != nullptr)
        {
            SetEvent(hStop);
            CloseHandle(hStop);
        }
        if (WaitForSingleObject(m_pi.hProcess, 10000) != WAIT_OBJECT_0)
            TerminateProcess(m_pi.hProcess, 1);
        CloseHandle(m_pi.hProcess);
    }
    bool Started() const { return m_pi.hProcess != nullptr; }

    // Opens the device has taken in on interface nMi, as it counts them on the bus.
    static LONG OpensTaken(int nMi)
    {
        wchar_t szPart[8];
        swprintf(szPart, 8, L"&mi_%02x", nMi);
        const SIM_BUS_STATE* pState = SimBusState();
        CSimBusLock lock;
        for (const SIM_INTERFACE_ENTRY& entry : pState->interfaces)
        {
            if (entry.bPresent && wcsstr(entry.szPath, szPart) != nullptr)
                return entry.nOpensTaken;
        }
        return -1;
    }

    static bool WaitOpensTaken(int nMi, LONG nCount)
    {
        const ULONGLONG qwEnd = GetTickCount64() + TAKE_IN_MS;
        while (OpensTaken(nMi) < nCount)
        {
            if (GetTickCount64() >= qwEnd)
                return false;
            Sleep(1);
        }
        return true;
    }

private:
    PROCESS_INFORMATION m_pi = {};
};

TEST(HidLinkLeak, ManyFindAndOpenCyclesLeaveNothingBehind)
{
    CDeviceProcess device;
    ASSERT_TRUE(device.Started());
    CHidLink warmUp; // the platform's first-use allocations are not the link's
    const int nPid = DEVICE_PID;
    for (int i = 0; i < 500 && warmUp.FindAndOpen(DEVICE_VID, 1, &nPid, 1, -1) != 2; ++i)
        Sleep(10);
    ASSERT_EQ(2, warmUp.FindAndOpen(DEVICE_VID, 1, &nPid, 0, -1));

    // This process maps the bus for its counters now, before the count.
    SimResetCounters();
    const DWORD dwHandles = CountProcessHandles();
    ASSERT_NE(0u, dwHandles);
    {
        CHidLink linkCmd, linkAux;
        // The finds follow each other faster than a device short of the
        // processor beside other processes takes their opens in (its pool of
        // waiting pipe instances runs dry), while a real device's opens never
        // wait for it: each find waits until the device has taken in the
        // opens of the one before.
        const LONG nTaken[2] = {CDeviceProcess::OpensTaken(0), CDeviceProcess::OpensTaken(1)};
        for (int i = 0; i < 1000; ++i) // 2000 finds: an upgrade's worst case
        {
            ASSERT_TRUE(CDeviceProcess::WaitOpensTaken(0, nTaken[0] + OPENS_PER_FIND * i));
            ASSERT_EQ(2, linkCmd.FindAndOpen(DEVICE_VID, 1, &nPid, 0, -1));
            ASSERT_TRUE(CDeviceProcess::WaitOpensTaken(1, nTaken[1] + OPENS_PER_FIND * i));
            ASSERT_EQ(2, linkAux.FindAndOpen(DEVICE_VID, 1, &nPid, 1, -1));
        }
        // Each link: three mutexes, two events and one pair of device handles.
        EXPECT_EQ(dwHandles + 2 * (5 + 2), CountProcessHandles());
    }
    EXPECT_EQ(dwHandles, CountProcessHandles());
    const CSimCounters counters = SimReadCounters();
    EXPECT_EQ(0, counters.nOpenDeviceInfoSets);
    EXPECT_EQ(0, counters.nOpenPreparsedData);
    EXPECT_EQ(2000, counters.nCalls[SIM_CALL_DESTROY_DEVICE_INFO_LIST]);
}
} // namespace
