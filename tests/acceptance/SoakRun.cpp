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
// objects alive: what is kept shows in the lowest of several samples, taken
// a little apart.
const size_t FLOOR_SAMPLES = 5;
const DWORD FLOOR_SAMPLE_GAP_MS = 20;
// The settled start: the floors of this many points after the warm-up.
const size_t START_POINTS = 5;
const DWORD IDLE_TIMEOUT_MS = 2000;

// Allowed rise of any later point's floor (up to 17 upgrades and 2,000 scans
// later) above the settled start. Repeated runs settle with no rise at all
// and with single samples at most 3 GDI objects above the floor; one handle
// or GDI object kept per upgrade would raise the end by 13 or more, 16 KB
// kept per upgrade by 200 KB, while Wine commits heap in steps of tens of
// kilobytes.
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
        m_samples.push_back({pszWhen, nUpgrade, SampleFloor()});
        // A gauge that read nothing would make every rise 0.
        ASSERT_NE(0u, m_samples.back().sample.dwHandles) << "no handle counted after " << pszWhen << " " << nUpgrade;
    }

    // Each figure's lowest over a few samples.
    CProcessSample SampleFloor() const
    {
        CProcessSample floor = SampleProcess(m_pTool->Handle(), m_pTool->Id());
        for (size_t i = 1; i < FLOOR_SAMPLES; ++i)
        {
            Sleep(FLOOR_SAMPLE_GAP_MS);
            const CProcessSample s = SampleProcess(m_pTool->Handle(), m_pTool->Id());
            floor.dwHandles = std::min(floor.dwHandles, s.dwHandles);
            floor.dwGdiObjects = std::min(floor.dwGdiObjects, s.dwGdiObjects);
            floor.dwUserObjects = std::min(floor.dwUserObjects, s.dwUserObjects);
            floor.cbPrivate = std::min(floor.cbPrivate, s.cbPrivate);
            floor.cbWorkingSet = std::min(floor.cbWorkingSet, s.cbWorkingSet);
        }
        return floor;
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

    // How far the highest point after the warm-up, the scans' included,
    // stands above the lowest of the settled start.
    template <typename F>
    long long FloorRise(F figure) const
    {
        long long nStart = figure(m_samples[WARM_UP].sample);
        for (size_t i = WARM_UP; i < WARM_UP + START_POINTS; ++i)
            nStart = std::min(nStart, figure(m_samples[i].sample));
        long long nHighest = nStart;
        for (size_t i = WARM_UP; i < m_samples.size(); ++i)
            nHighest = std::max(nHighest, figure(m_samples[i].sample));
        return nHighest - nStart;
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
