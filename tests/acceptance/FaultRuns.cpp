// The fault matrix: each fault ends with the outcome an operator should see,
// and nothing hangs.
#include "AcceptanceRun.h"

namespace
{
const CTexts TRANSFER_FAILS = {TEXT_INSERT, TEXT_FOUND, TEXT_UPGRADING, TEXT_TRANSFER_FAILED};
// Three reads of 3000 ms each for the frame that never comes.
const double SILENCE_MS = 3 * 3000.0;

class Faults : public AcceptanceRun
{
protected:
    // Tool, then the device with these knobs, found; one click.
    void ClickWithDevice(const std::vector<std::wstring>& options)
    {
        StartTool();
        std::vector<std::wstring> all = FAST_RESTART;
        all.insert(all.end(), options.begin(), options.end());
        StartDevice(all);
        WaitStatus(TEXT_FOUND, POLL_TIMEOUT_MS);
        ClickUpgrade();
    }
};
} // namespace

TEST_F(Faults, NoDeviceAtTheClickKeepsPolling)
{
    StartTool();
    const long nBaseline = ScanCalls();
    ClickUpgrade();
    // Input goes before timer ticks: once two scans more have run, the click
    // has been handled (its own scan, or a tick after it).
    ASSERT_TRUE(WaitScans(nBaseline, 2, POLL_TIMEOUT_MS));
    EXPECT_EQ(CTexts{TEXT_INSERT}, m_pWatch->Texts());

    // The poll went on: a device plugged in now is found by it.
    StartDevice();
    WaitStatus(TEXT_FOUND, POLL_TIMEOUT_MS);
    EXPECT_EQ((CTexts{TEXT_INSERT, TEXT_FOUND}), m_pWatch->Texts());
    EXPECT_TRUE(m_pTool->CloseWindow(EXIT_TIMEOUT_MS));
    StopDevice();
    EXPECT_EQ(0, m_pDevice->Value("messages"));
}

TEST_F(Faults, StartRefusedFailsAndANewClickStartsAgain)
{
    // Paced, so the refused start takes long enough for its status to be read.
    ClickWithDevice({L"--refuse-start", L"--pacing", L"150"});
    WaitStatus(TEXT_TRANSFER_FAILED, UPGRADE_TIMEOUT_MS);
    ExpectOpenWithPollStopped();
    EXPECT_EQ(0, BarPos());

    const size_t nFrom = m_pWatch->Count();
    ClickUpgrade();
    WaitStatus(TEXT_UPGRADING, UPGRADE_TIMEOUT_MS, nFrom);
    WaitStatus(TEXT_TRANSFER_FAILED, UPGRADE_TIMEOUT_MS, nFrom);
    CTexts expected = TRANSFER_FAILS;
    expected.insert(expected.end(), {TEXT_UPGRADING, TEXT_TRANSFER_FAILED});
    EXPECT_EQ(expected, m_pWatch->Texts());

    EXPECT_TRUE(m_pTool->CloseWindow(EXIT_TIMEOUT_MS));
    StopDevice();
    EXPECT_EQ(2, m_pDevice->Value("messages"));
    EXPECT_EQ(0, m_pDevice->Value("starts"));
    EXPECT_EQ(0, m_pDevice->Value("chunks"));
}

TEST_F(Faults, NegativePercentMidImageStopsTheBarAtThePreviousChunk)
{
    ClickWithDevice({L"--negative-percent-at", L"20"});
    WaitStatus(TEXT_TRANSFER_FAILED, UPGRADE_TIMEOUT_MS);
    EXPECT_EQ(TRANSFER_FAILS, m_pWatch->Texts());
    ExpectOpenWithPollStopped();
    EXPECT_EQ(ChunkPercent(19), BarPos());
    EXPECT_TRUE(m_pTool->CloseWindow(EXIT_TIMEOUT_MS));
    StopDevice();
    EXPECT_EQ(20, m_pDevice->Value("chunks"));
    EXPECT_EQ(0, m_pDevice->Value("restarts"));
}

TEST_F(Faults, SilentDeviceMidImageFailsAfterTheLinkTimeOuts)
{
    // Message 23 is chunk 22 (the start command is message 0).
    ClickWithDevice({L"--silent-at", L"23"});
    WaitStatus(TEXT_TRANSFER_FAILED, UPGRADE_TIMEOUT_MS);
    EXPECT_EQ(TRANSFER_FAILS, m_pWatch->Texts());
    ExpectOpenWithPollStopped();
    EXPECT_EQ(ChunkPercent(21), BarPos());

    EXPECT_TRUE(m_pTool->CloseWindow(EXIT_TIMEOUT_MS));
    StopDevice();
    EXPECT_EQ(1, m_pDevice->Value("silenced"));

    // Timed from the moment the device fell silent, as it recorded it, so the
    // 22 chunks before it are not timed; then three reads wait out 3000 ms
    // each. Below: the tool's first read may start a moment before the
    // device records its silence. Above: 3 s for the wake-ups, the failure's
    // handling and the watch's record on a loaded machine; 5000 ms time-outs
    // (15 s or more) stay 3 s beyond it.
    const double dSilentAt = m_pWatch->TimeAt(m_pDevice->CounterMs("silenced_at"));
    const double dSilence = m_pWatch->TimeOf(TEXT_TRANSFER_FAILED) - dSilentAt;
    EXPECT_GE(dSilence, SILENCE_MS - 500) << "silent at " << dSilentAt << " ms\n" << m_pWatch->Timeline();
    EXPECT_LT(dSilence, SILENCE_MS + 3000) << "silent at " << dSilentAt << " ms\n" << m_pWatch->Timeline();
}

TEST_F(Faults, DeviceUnpluggedMidTransferFails)
{
    // Report 3000 of 7782 is in chunk 17.
    ClickWithDevice({L"--vanish-at", L"3000"});
    WaitStatus(TEXT_TRANSFER_FAILED, UPGRADE_TIMEOUT_MS);
    EXPECT_EQ(TRANSFER_FAILS, m_pWatch->Texts());
    ExpectOpenWithPollStopped();
    const int nPos = BarPos();
    EXPECT_GT(nPos, 0);
    EXPECT_LT(nPos, 100);
    EXPECT_TRUE(m_pTool->CloseWindow(EXIT_TIMEOUT_MS));
    StopDevice();
    EXPECT_EQ(2999, m_pDevice->Value("reports"));
    EXPECT_EQ(0, m_pDevice->Value("image_complete"));
}

TEST_F(Faults, DeviceThatNeverComesBackFailsAndTheToolStillCloses)
{
    ClickWithDevice({L"--restart", L"never-returns"});
    WaitStatus(TEXT_FAILED, UPGRADE_TIMEOUT_MS);
    EXPECT_EQ((CTexts{TEXT_INSERT, TEXT_FOUND, TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_FAILED}),
              m_pWatch->Texts());
    EXPECT_TRUE(m_pTool->WaitExit(EXIT_TIMEOUT_MS)) << "the tool stayed open in single mode";
    StopDevice();
    // The image went through whole; the device just never came back.
    EXPECT_EQ(1, m_pDevice->Value("image_matches"));
}

TEST_F(Faults, DeviceThatNeverLeavesRunsOutTheRestartWait)
{
    ClickWithDevice({L"--restart", L"never-leaves"});
    WaitStatus(TEXT_WAIT_RESTART, UPGRADE_TIMEOUT_MS);
    const long nBaseline = ScanCalls();
    WaitStatus(TEXT_SUCCESS, UPGRADE_TIMEOUT_MS);
    EXPECT_EQ((CTexts{TEXT_INSERT, TEXT_FOUND, TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_SUCCESS}),
              m_pWatch->Texts());
    EXPECT_TRUE(m_pTool->WaitExit(EXIT_TIMEOUT_MS)) << "the tool stayed open in single mode";

    // All 1000 steps of at least 10 ms, each with a scan; then the
    // reconnection wait's first step and the final scan.
    const double dRestartWait = m_pWatch->TimeOf(TEXT_WAIT_CONNECT) - m_pWatch->TimeOf(TEXT_WAIT_RESTART);
    EXPECT_GE(dRestartWait, 10000.0);
    EXPECT_GE(ScanCalls() - nBaseline, 2 * 1000);
    StopDevice();
    ExpectImagesVerified(1);
}

TEST_F(Faults, SecondStartWhileOneRunsEndsAtOnce)
{
    StartTool();
    StartDevice();
    WaitStatus(TEXT_FOUND, POLL_TIMEOUT_MS);

    CToolProcess second;
    ASSERT_TRUE(second.Start());
    int nMostWindows = 0;
    while (second.Running() && !second.WaitExit(10))
        nMostWindows = std::max(nMostWindows, CountToolWindows());
    ASSERT_TRUE(second.WaitExit(EXIT_TIMEOUT_MS)) << "the second start stayed";
    EXPECT_EQ(1, std::max(nMostWindows, CountToolWindows()));

    // The first goes on as if nothing happened.
    EXPECT_EQ((CTexts{TEXT_INSERT, TEXT_FOUND}), m_pWatch->Texts());
    ClickUpgrade();
    WaitStatus(TEXT_SUCCESS, UPGRADE_TIMEOUT_MS);
    EXPECT_TRUE(m_pTool->WaitExit(EXIT_TIMEOUT_MS));
    StopDevice();
    ExpectImagesVerified(1);
}
