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
// A sample may catch the tool in the middle of a paint, its temporary GDI
// objects alive: what is kept shows in the lowest of several samples.
const size_t FLOOR_SAMPLES = 5;
const DWORD IDLE_TIMEOUT_MS = 2000;

// Allowed rise of the floor from the settled start to the end (17 upgrades
// and 2,000 scans later). Repeated runs settle with no rise at all and with
// single samples at most 3 GDI objects above the floor; one handle or GDI
// object kept per upgrade would raise it by 13 or more, 16 KB kept per
// upgrade by 200 KB, while Wine commits heap in steps of tens of kilobytes.
const long long HANDLE_TOLERANCE = 2;
const long long GDI_TOLERANCE = 2;
const long long PRIVATE_TOLERANCE = 128 * 1024;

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
        WaitForInputIdle(m_pTool->Handle(), IDLE_TIMEOUT_MS);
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

    // How far the lowest of the last samples stands above the lowest of the
    // first settled ones.
    template <typename F>
    long long FloorRise(F figure) const
    {
        auto floorOf = [&](size_t nFirst) {
            long long nMin = figure(m_samples[nFirst].sample);
            for (size_t i = nFirst; i < nFirst + FLOOR_SAMPLES; ++i)
                nMin = std::min(nMin, figure(m_samples[i].sample));
            return nMin;
        };
        return floorOf(m_samples.size() - FLOOR_SAMPLES) - floorOf(WARM_UP);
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
    EXPECT_LE(FloorRise([](const CProcessSample& s) { return static_cast<long long>(s.dwHandles); }),
              HANDLE_TOLERANCE);
    EXPECT_LE(FloorRise([](const CProcessSample& s) { return static_cast<long long>(s.dwGdiObjects); }),
              GDI_TOLERANCE);
    EXPECT_EQ(0, FloorRise([](const CProcessSample& s) { return static_cast<long long>(s.dwUserObjects); }));
    EXPECT_LE(FloorRise([](const CProcessSample& s) { return static_cast<long long>(s.cbPrivate); }),
              PRIVATE_TOLERANCE);

    ClickClose();
    EXPECT_TRUE(m_pTool->WaitExit(EXIT_TIMEOUT_MS));
}
