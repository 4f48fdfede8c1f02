// Runs that need the mode key and the skin's close button: batch mode, and
// the close button refused while an upgrade runs.
#include "AcceptanceRun.h"

#include "RealInput.h"

namespace
{
const int BATCH_DEVICES = 3;

class BatchMode : public AcceptanceRun
{
protected:
    void SwitchToBatchMode()
    {
        ASSERT_TRUE(BringToForeground(m_pTool->Window())) << "the tool's window does not take the keys";
        const size_t nFrom = m_pWatch->Count();
        PressModeKey();
        WaitStatus(TEXT_BATCH, POLL_TIMEOUT_MS, nFrom);
    }
};

class CloseButton : public AcceptanceRun
{
};
} // namespace

// An operator upgrades three devices in a row: each is found by the poll (or,
// once the last one is swapped for it, by the click), upgraded and verified,
// and the tool stays open until its close button.
TEST_F(BatchMode, ThreeDevicesOneAfterAnotherThenTheCloseButton)
{
    StartTool();
    StartDevice();
    WaitStatus(TEXT_FOUND, POLL_TIMEOUT_MS);
    SwitchToBatchMode();
    CTexts expected = {TEXT_INSERT, TEXT_FOUND, TEXT_BATCH};
    for (int nDevice = 0; nDevice < BATCH_DEVICES; ++nDevice)
    {
        SCOPED_TRACE(testing::Message() << "device " << nDevice + 1);
        const size_t nFrom = m_pWatch->Count();
        ClickUpgrade();
        WaitStatus(TEXT_SUCCESS, UPGRADE_TIMEOUT_MS, nFrom);
        // The poll runs again and finds the device back from its restart.
        WaitStatus(TEXT_FOUND, POLL_TIMEOUT_MS, nFrom);
        expected.insert(expected.end(),
                        {TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_SUCCESS, TEXT_FOUND});
        EXPECT_TRUE(m_pTool->Running());

        // Unplug it and plug in the next one.
        StopDevice();
        ExpectImagesVerified(1);
        if (nDevice + 1 < BATCH_DEVICES)
            StartDevice();
    }
    EXPECT_EQ(expected, m_pWatch->Texts());

    ClickClose();
    EXPECT_TRUE(m_pTool->WaitExit(EXIT_TIMEOUT_MS)) << "the close button did not end the tool";
}

TEST_F(CloseButton, IsRefusedDuringAnUpgradeWhichGoesOn)
{
    // Long reports, paced: the transfer lasts seconds, the click lands in it.
    std::vector<std::wstring> options = FAST_RESTART;
    options.insert(options.end(), {L"--out", L"1025", L"--in", L"1025", L"--pacing", L"5"});
    StartTool();
    StartDevice(options);
    WaitStatus(TEXT_FOUND, POLL_TIMEOUT_MS);
    ClickUpgrade();
    WaitStatus(TEXT_UPGRADING, UPGRADE_TIMEOUT_MS);
    ClickClose();
    WaitStatus(TEXT_CLOSE_REFUSED, UPGRADE_TIMEOUT_MS);
    WaitStatus(TEXT_SUCCESS, UPGRADE_TIMEOUT_MS);
    EXPECT_EQ((CTexts{TEXT_INSERT, TEXT_FOUND, TEXT_UPGRADING, TEXT_CLOSE_REFUSED, TEXT_WAIT_RESTART,
                      TEXT_WAIT_CONNECT, TEXT_SUCCESS}),
              m_pWatch->Texts());
    EXPECT_TRUE(m_pTool->WaitExit(EXIT_TIMEOUT_MS)) << "the tool stayed open in single mode";
    StopDevice();
    ExpectImagesVerified(1);
}
