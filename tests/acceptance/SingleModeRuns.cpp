// Whole upgrades in single mode, the mode at start: found, one click, the
// tool closes itself with the device holding the embedded image.
#include "AcceptanceRun.h"

#include <algorithm>

namespace
{
const CTexts WHOLE_UPGRADE = {TEXT_INSERT, TEXT_FOUND, TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT,
                              TEXT_SUCCESS};

// Frames of a message of cbMessage bytes at a report length's payload.
long Frames(long cbMessage, long nReportLen)
{
    const long cbPayload = nReportLen - 5;
    return (cbMessage + cbPayload - 1) / cbPayload;
}

// Output reports of one whole upgrade: the start command, 45 full chunks and
// the last half chunk, each chunk behind its 12-byte header.
long UpgradeReports(long nOutputLen)
{
    return Frames(12, nOutputLen) + 45 * Frames(12 + 10240, nOutputLen) + Frames(12 + 5120, nOutputLen);
}

class SingleMode : public AcceptanceRun
{
protected:
    // Tool first, then the device, so the poll is seen finding it.
    void RunWholeUpgrade(const std::vector<std::wstring>& deviceOptions)
    {
        StartTool();
        StartDevice(deviceOptions);
        WaitStatus(TEXT_FOUND, POLL_TIMEOUT_MS);
        ClickUpgrade();
        WaitStatus(TEXT_SUCCESS, UPGRADE_TIMEOUT_MS);
        EXPECT_TRUE(m_pTool->WaitExit(EXIT_TIMEOUT_MS)) << "the tool stayed open in single mode";
        StopDevice();
    }
};
} // namespace

TEST_F(SingleMode, ClickUpgradesTheDeviceAndTheToolCloses)
{
    RunWholeUpgrade(FAST_RESTART);
    EXPECT_EQ(WHOLE_UPGRADE, m_pWatch->Texts());
    ExpectImagesVerified(1);
    EXPECT_EQ(UpgradeReports(65), m_pDevice->Value("reports"));

    // The bar climbed: it went up through several chunk percents to 100.
    const std::vector<int> positions = m_pWatch->BarPositions();
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(100, positions.back());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_LE(3u, positions.size()) << m_pWatch->Timeline();
}

TEST_F(SingleMode, EveryReportLengthPairCarriesAWholeUpgrade)
{
    struct
    {
        const wchar_t* pszOut;
        const wchar_t* pszIn;
        long nOutputLen;
    } const cases[] = {{L"17", L"17", 17}, {L"1025", L"1025", 1025}, {L"17", L"10", 17}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "out " << Utf8(c.pszOut) << ", in " << Utf8(c.pszIn));
        std::vector<std::wstring> options = FAST_RESTART;
        options.insert(options.end(), {L"--out", c.pszOut, L"--in", c.pszIn});
        RunWholeUpgrade(options);
        EXPECT_EQ(WHOLE_UPGRADE, m_pWatch->Texts());
        ExpectImagesVerified(1);
        EXPECT_EQ(UpgradeReports(c.nOutputLen), m_pDevice->Value("reports"));
        if (HasFailure())
            return;
    }
}
