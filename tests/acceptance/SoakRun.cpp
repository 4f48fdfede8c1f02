// Soak: a long batch-mode session, sampled from outside. Whatever the tool
// takes for an upgrade or a scan it must give back: its handles, GDI and USER
// objects and private bytes stay flat.
#include "AcceptanceRun.h"

#include "ProcessGauge.h"
#include "RealInput.h"

#include <algorithm>
#include <cstdio>

namespace
{
const int SOAK_UPGRADES = 20;
const int SCAN_UPGRADES = 2; // each runs the restart wait's 1000 scans out
const long SOAK_SCANS = 2000;
// The first upgrades fill the platform's caches (image decoding, fonts,
// message queues); the figures are compared from here on.
const size_t WARM_UP = 3;

// Tolerances, from the settled figures of repeated runs: a handle or GDI
// object kept per upgrade would add 20 over the soak, a leak of 8 KB per
// upgrade 160 KB; Wine's own heaps move by tens of kilobytes either way.
const long HANDLE_TOLERANCE = 4;
const long GDI_TOLERANCE = 2;
const long long PRIVATE_TOLERANCE = 256 * 1024;

struct CSoakSample
{
    const char* pszWhen;
    int nUpgrade;
    CProcessSample sample;
};

class Soak : public AcceptanceRun
{
protected:
    // One batch-mode upgrade from a click to the poll's finding the device
    // again; then a sample, the tool idle in the same state each time.
    void UpgradeAndSample(const char* pszWhen, int nUpgrade)
    {
        const size_t nFrom = m_pWatch->Count();
        ClickUpgrade();
        ASSERT_LE(0, WaitStatus(TEXT_SUCCESS, UPGRADE_TIMEOUT_MS, nFrom));
        ASSERT_LE(0, WaitStatus(TEXT_FOUND, POLL_TIMEOUT_MS, nFrom));
        m_samples.push_back({pszWhen, nUpgrade, SampleProcess(m_pTool->Handle(), m_pTool->Id())});
    }

    void PrintSamples() const
    {
        printf("%s\n%-8s %7s %7s %5s %5s %12s %12s\n", DescribeSources(m_pTool->Handle()).c_str(), "after", "upgrade",
               "handles", "GDI", "USER", "private KB", "working KB");
        for (const CSoakSample& s : m_samples)
            printf("%-8s %7d %7lu %5lu %5lu %12zu %12zu\n", s.pszWhen, s.nUpgrade, s.sample.dwHandles,
                   s.sample.dwGdiObjects, s.sample.dwUserObjects, s.sample.cbPrivate / 1024,
                   s.sample.cbWorkingSet / 1024);
    }

    // The spread of one figure over the settled samples.
    template <typename F>
    long long Spread(F figure) const
    {
        long long nMin = figure(m_samples[WARM_UP].sample), nMax = nMin;
        for (size_t i = WARM_UP; i < m_samples.size(); ++i)
        {
            nMin = std::min(nMin, figure(m_samples[i].sample));
            nMax = std::max(nMax, figure(m_samples[i].sample));
        }
        return nMax - nMin;
    }

    std::vector<CSoakSample> m_samples;
};
} // namespace

TEST_F(Soak, TwentyUpgradesAndTwoThousandScansLeaveTheToolFlat)
{
    StartTool();
    StartDevice();
    WaitStatus(TEXT_FOUND, POLL_TIMEOUT_MS);
    ASSERT_TRUE(BringToForeground(m_pTool->Window()));
    PressModeKey();
    WaitStatus(TEXT_BATCH, POLL_TIMEOUT_MS);

    for (int i = 1; i <= SOAK_UPGRADES && !HasFatalFailure(); ++i)
        UpgradeAndSample("upgrade", i);
    ASSERT_FALSE(HasFatalFailure());
    StopDevice();
    ExpectImagesVerified(SOAK_UPGRADES);

    // A device that never leaves after its upgrade: the restart wait scans
    // 1000 times before it gives up.
    StartDevice({L"--restart", L"never-leaves"});
    const long nCallsBefore = ScanCalls();
    for (int i = 1; i <= SCAN_UPGRADES && !HasFatalFailure(); ++i)
        UpgradeAndSample("scans", SOAK_UPGRADES + i);
    ASSERT_FALSE(HasFatalFailure());
    const long nScans = (ScanCalls() - nCallsBefore) / 2;
    StopDevice();
    ExpectImagesVerified(SCAN_UPGRADES);

    PrintSamples();
    printf("presence scans in the second part: %ld\n", nScans);
    EXPECT_GE(nScans, SOAK_SCANS);
    EXPECT_LE(Spread([](const CProcessSample& s) { return static_cast<long long>(s.dwHandles); }), HANDLE_TOLERANCE);
    EXPECT_LE(Spread([](const CProcessSample& s) { return static_cast<long long>(s.dwGdiObjects); }), GDI_TOLERANCE);
    EXPECT_EQ(0, Spread([](const CProcessSample& s) { return static_cast<long long>(s.dwUserObjects); }));
    EXPECT_LE(Spread([](const CProcessSample& s) { return static_cast<long long>(s.cbPrivate); }), PRIVATE_TOLERANCE);

    ClickClose();
    EXPECT_TRUE(m_pTool->WaitExit(EXIT_TIMEOUT_MS));
}
