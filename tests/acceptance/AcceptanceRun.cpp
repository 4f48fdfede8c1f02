/*
 * Provides the fixture behind each acceptance test: SetUp gives the run a bus name of its own
 * through the environment, which the device and tool processes inherit, and resets the bus
 * counters. Tests then start the device and the tool, click its buttons, wait for status texts
 * through the window watch and count scans through the enumeration counter. TearDown takes the
 * pieces down in dependency order, prints the timeline and, on failure, the device's output.
 */
#include "AcceptanceRun.h"

#include "RealInput.h"
#include "sim/SimDevice.h"

#include <cstdio>

// StartDevice passes these to the device unless a test gives options of its own.
const std::vector<std::wstring> FAST_RESTART = {L"--restart-leave-ms", L"300", L"--restart-return-ms", L"600"};

namespace
{
// 465920 bytes in 10240-byte chunks is 45 full chunks and one of 5120, hence 46.
const DWORD IMAGE_BYTES = 465920;
const DWORD CHUNK_BYTES = 10240;
const int IMAGE_CHUNKS = 46;

// Run counter within this process, so consecutive runs never share a bus name.
LONG s_nRun = 0;
} // namespace

// Same integer formula the device checks: chunk 0 ends at 10240 and gives 2, while chunk 45 would
// end at 471040, is capped at 465920 and gives 100.
int ChunkPercent(int nChunk)
{
    const DWORD dwEnd = (static_cast<DWORD>(nChunk) + 1) * CHUNK_BYTES;
    return static_cast<int>((dwEnd < IMAGE_BYTES ? dwEnd : IMAGE_BYTES) * 100u / IMAGE_BYTES);
}

void AcceptanceRun::SetUp()
{
    // A bus of the run's own; the device and the tool inherit it from here.
    m_strBus = L"acc" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++s_nRun);
    SetEnvironmentVariableW(SIM_BUS_ENV, m_strBus.c_str());
    SimResetCounters();
}

// The hold goes before the watch because its callbacks keep a raw pointer to the watch, and both
// go before the tool.
void AcceptanceRun::TearDown()
{
    PrintTimeline();
    m_pHold.reset();
    m_pWatch.reset();
    m_pTool.reset(); // ends a tool still running
    // Only a device still running is stopped, so one a test already stopped is not stopped twice.
    if (m_pDevice && m_pDevice->Running())
        StopDevice();
    if (HasFailure() && m_pDevice)
        printf("device output:\n%s\n", m_pDevice->Output().c_str());
    m_pDevice.reset();
}

void AcceptanceRun::PrintTimeline() const
{
    if (m_pWatch)
        printf("status timeline:\n%s", m_pWatch->Timeline().c_str());
}

void AcceptanceRun::StartTool()
{
    PrintTimeline();
    m_pHold.reset();
    m_pWatch.reset();
    m_pTool.reset(); // a tool of the run before: closed, and its end waited for
    m_pTool.reset(new CToolProcess());
    // A previous tool may still hold its single-instance mutex for a while after it ends.
    ASSERT_TRUE(WaitNoToolRunning(EXIT_TIMEOUT_MS)) << "a tool still holds the single-instance mutex";
    ASSERT_TRUE(m_pTool->Start());
    ASSERT_NE(nullptr, m_pTool->WaitWindow(WINDOW_TIMEOUT_MS));
    m_pWatch.reset(new CWindowWatch(m_pTool->Control(TOOL_ID_STATUS), m_pTool->Control(TOOL_ID_PROGRESS)));
    CWindowWatch* pWatch = m_pWatch.get();
    m_pHold.reset(new CWindowEndHold(m_pTool->Handle(), m_pTool->Id(), m_pTool->Window(),
                                     [pWatch] { pWatch->Sample(); }, m_pTool->Control(TOOL_ID_STATUS),
                                     [pWatch](const std::wstring& strText) { pWatch->TextBeingSet(strText); }));
    ASSERT_TRUE(m_pHold->WaitArmed(WINDOW_TIMEOUT_MS)) << "cannot hold the tool at its window's end";
    // The position is not needed here; WaitStatus already fails the test on timeout.
    WaitStatus(TEXT_INSERT, WINDOW_TIMEOUT_MS);
}

void AcceptanceRun::StartDevice(const std::vector<std::wstring>& options)
{
    m_pDevice.reset(new CDeviceProcess());
    ASSERT_TRUE(m_pDevice->Start(options)) << m_pDevice->Output();
}

void AcceptanceRun::StopDevice()
{
    ASSERT_TRUE(m_pDevice);
    EXPECT_TRUE(m_pDevice->Stop()) << "the device did not end";
}

void AcceptanceRun::ClickUpgrade()
{
    ASSERT_TRUE(ClickWindow(m_pTool->Control(TOOL_ID_UPGRADE))) << "the upgrade button is covered";
}

void AcceptanceRun::ClickClose()
{
    ASSERT_TRUE(ClickWindow(m_pTool->Control(TOOL_ID_CLOSE))) << "the close button is covered";
}

int AcceptanceRun::WaitStatus(const wchar_t* pszText, DWORD dwTimeoutMs, size_t nFrom)
{
    // Negative on timeout, after a nonfatal failure that lists the timeline seen.
    const int nAt = m_pWatch->WaitFor(pszText, dwTimeoutMs, nFrom);
    EXPECT_LE(0, nAt) << "no status \"" << Utf8(pszText) << "\" within " << dwTimeoutMs << " ms; seen:\n"
                      << m_pWatch->Timeline();
    return nAt;
}

long AcceptanceRun::ScanCalls()
{
    return SimReadCounters().nCalls[SIM_CALL_GET_CLASS_DEVS];
}

void AcceptanceRun::ExpectOpenWithPollStopped()
{
    const long nBaseline = ScanCalls();
    EXPECT_FALSE(WaitScans(nBaseline, 1, QUIET_MS)) << "the poll went on";
    EXPECT_TRUE(m_pTool->Running()) << "the tool closed";
}

// Two enumerations per scan: a baseline of 6 and one scan wait for 8 calls, checked every 10 ms.
bool AcceptanceRun::WaitScans(long nBaseline, long nScans, DWORD dwTimeoutMs) const
{
    const double dEnd = NowMs() + dwTimeoutMs;
    while (ScanCalls() < nBaseline + 2 * nScans)
    {
        if (NowMs() > dEnd)
            return false;
        Sleep(10);
    }
    return true;
}

// Reads the record of a stopped device; the chunk count is per image, times nImages.
void AcceptanceRun::ExpectImagesVerified(long nImages) const
{
    ASSERT_TRUE(m_pDevice);
    const CDeviceProcess& device = *m_pDevice;
    EXPECT_EQ(nImages, device.Value("starts"));
    EXPECT_EQ(nImages * IMAGE_CHUNKS, device.Value("chunks"));
    EXPECT_EQ(1, device.Value("image_complete"));
    EXPECT_EQ(1, device.Value("image_matches"));
    // The device restarts only into an image that matched.
    EXPECT_EQ(nImages, device.Value("restarts"));
    EXPECT_EQ(0, device.Value("protocol_errors")) << (device.Errors().empty() ? "" : device.Errors()[0]);
}

int AcceptanceRun::BarPos() const
{
    return ReadBarPos(m_pTool->Control(TOOL_ID_PROGRESS), 5000);
}

