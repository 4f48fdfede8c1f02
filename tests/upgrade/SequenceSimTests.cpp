// One click's whole upgrade in the real dialog: status texts, waits, the
// poll timer, the busy flag and how each mode ends.
#include "tests/upgrade/DialogWithDevice.h"

#include "tests/app/Screenshot.h"
#include "tests/app/TimerRequests.h"
#include "tests/app/WindowHook.h"
#include "tests/support/StatusTexts.h"
#include "tests/upgrade/FakeCounter.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
// Each scan enumerates once per interface it looks for.
const long ENUMS_PER_SCAN = 2;

// The texts set after the dialog's own first one.
using Texts = std::vector<std::wstring>;

// The delays the counter was read for while the scan count stood in
// [nFrom, nTo): each delay's length, from its first read to its last, with
// how many delays had it. The reads between two scans are one delay.
std::map<LONGLONG, size_t> DelaysBetweenScans(const CFakeCounter& counter, long nFrom, long nTo)
{
    const std::vector<LONGLONG>& counts = counter.Counts();
    const std::vector<long>& probes = counter.Probes();
    std::map<LONGLONG, size_t> delays;
    for (size_t nFirst = 0, nLast = 0; nFirst < counts.size(); nFirst = nLast + 1)
    {
        for (nLast = nFirst; nLast + 1 < counts.size() && probes[nLast + 1] == probes[nFirst];)
            ++nLast;
        if (probes[nFirst] >= nFrom && probes[nFirst] < nTo)
            ++delays[counts[nLast] - counts[nFirst]];
    }
    return delays;
}

class Sequence : public DialogWithDevice
{
protected:
    bool StatusIs(const wchar_t* psz) const { return Status() == psz; }
    // The script of a single upgrade: the logs from the start, a click once
    // the poll has found the device.
    void AttachThenClickOnceFound()
    {
        m_script.Do("attach", [this] { AttachLogs(); })
            .Then("found", [this] { return StatusIs(TEXT_FOUND); }, [this] { Click(); });
    }
    // Whether the status line was ever given this text: batch mode's poll
    // replaces a result a second later.
    bool StatusWas(const wchar_t* psz) const
    {
        const std::vector<std::wstring>& texts = m_status.Texts();
        return std::find(texts.begin(), texts.end(), psz) != texts.end();
    }
    // The bar as a paint of it shows it: its text, then its position ("43%@43").
    std::wstring BarShown()
    {
        return std::wstring(m_dlg.m_progress.m_strText) + L"@" + std::to_wstring(m_dlg.m_progress.GetPos());
    }
    // Whether the bar has painted all that was invalidated in it.
    bool BarPainted() const { return !::GetUpdateRect(m_dlg.m_progress.m_hWnd, nullptr, FALSE); }
    std::wstring LastPaint() const { return m_paints.Paints().empty() ? std::wstring() : m_paints.Paints().back(); }
    // The bar's own tests: the logs, the bar's paints, and batch mode, which
    // leaves the end on screen.
    void AttachWithBarPaintsInBatchMode()
    {
        AttachLogs();
        m_paints.Attach(m_dlg.m_progress.m_hWnd, [this] { return BarShown(); });
        m_dlg.m_bSingleMode = FALSE;
    }

    // Every step of the restart wait and of the reconnection wait begins
    // with 10 ms on the counter: with a counter of 3 ms a read, a start and
    // then reads up to the first at or past 10 ms after it (+3, +6, +9, +12)
    // between each two scans.
    void ExpectEveryWaitStepBeginsWith10Ms(const CFakeCounter& counter, const wchar_t* pszEndStatus) const
    {
        const long nRestartWait = m_status.ProbeAt(TEXT_WAIT_RESTART);
        const long nConnectWait = m_status.ProbeAt(TEXT_WAIT_CONNECT);
        // The end's pause comes after the reconnection wait's last scan, the final scan after it.
        const long nEnd = m_status.ProbeAt(pszEndStatus) - ENUMS_PER_SCAN;
        const size_t nRestartSteps = (nConnectWait - nRestartWait) / ENUMS_PER_SCAN;
        const size_t nConnectSteps = (nEnd - nConnectWait) / ENUMS_PER_SCAN;
        EXPECT_EQ((std::map<LONGLONG, size_t>{{12, nRestartSteps}}),
                  DelaysBetweenScans(counter, nRestartWait, nConnectWait))
            << "restart wait";
        EXPECT_EQ((std::map<LONGLONG, size_t>{{12, nConnectSteps}}), DelaysBetweenScans(counter, nConnectWait, nEnd))
            << "reconnection wait";
    }

    CPosLog m_paints;
};
} // namespace

TEST_F(Sequence, SingleModeUpgradeEndsTheDialog)
{
    Plug();
    AttachThenClickOnceFound();
    EXPECT_EQ(IDOK, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_EQ((Texts{TEXT_FOUND, TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_SUCCESS}),
              m_status.Distinct());
    const CSimRecord record = m_pDevice->Record();
    EXPECT_TRUE(record.bImageMatches);
    EXPECT_EQ(1, record.nRestarts);
    EXPECT_FALSE(m_dlg.m_bUpgrading);
    // The end: "100%" first, then position 100.
    ASSERT_FALSE(m_bar.Positions().empty());
    EXPECT_EQ(100, m_bar.Positions().back());
    EXPECT_EQ(L"100%", m_bar.Probes().back());
}

// A click that comes in through the transfer's own message handling does nothing.
TEST_F(Sequence, SecondClickDuringTheUpgradeIsIgnored)
{
    Plug();
    m_script.Do("attach", [&] { AttachLogs(); })
        .Then("found", [&] { return StatusIs(TEXT_FOUND); },
              [&] {
                  Click();
                  Click();
              });
    EXPECT_EQ(IDOK, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_EQ((Texts{TEXT_FOUND, TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_SUCCESS}),
              m_status.Distinct());
    const CSimRecord record = m_pDevice->Record();
    EXPECT_EQ(1, record.nStarts);
    EXPECT_EQ(47, record.nMessages);
}

// A failed transfer leaves the dialog open with the poll stopped, even when
// the click came before the poll had found the device; the next click starts over.
TEST_F(Sequence, TransferFailureKeepsTheDialogOpen)
{
    CSimDeviceConfig config;
    config.bRefuseStart = true;
    Plug(config);
    long nScansAfterFailure = 0;
    DWORD dwFailed = 0;
    m_script
        .Do("click before the first tick",
            [&] {
                AttachLogs();
                Click();
            })
        .Then("failed", [&] { return StatusIs(TEXT_TRANSFER_FAILED); },
              [&] {
                  nScansAfterFailure = ScanCount();
                  dwFailed = ::GetTickCount();
              })
        // Two poll periods without a scan.
        .Then("quiet", [&] { return ::GetTickCount() - dwFailed > 2200; },
              [&] {
                  EXPECT_EQ(nScansAfterFailure, ScanCount());
                  EXPECT_FALSE(m_dlg.m_bUpgrading);
                  Click();
              })
        .Then("failed again", [&] { return m_pDevice->Record().nMessages == 2 && StatusIs(TEXT_TRANSFER_FAILED); },
              [&] { Cancel(); });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_EQ((Texts{TEXT_UPGRADING, TEXT_TRANSFER_FAILED, TEXT_UPGRADING, TEXT_TRANSFER_FAILED}), m_status.Distinct());
}

// No device at the click: the poll goes on as it was and finds a device plugged later.
TEST_F(Sequence, ClickWithoutDeviceLeavesThePollRunning)
{
    m_script.Do("attach", [&] { AttachLogs(); })
        .Then("a tick", [&] { return !m_status.Texts().empty(); },
              [&] { Click(); })
        .Then("answered", [&] { return m_status.Texts().size() >= 4; },
              [&] { Plug(); })
        .Then("found by the poll", [&] { return StatusIs(TEXT_FOUND); }, [&] { Cancel(); });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_EQ((Texts{TEXT_INSERT, TEXT_FOUND}), m_status.Distinct());
    EXPECT_EQ(0, m_pDevice->Record().nMessages);
}

// The device leaves and never comes back: the reconnection wait runs all
// its steps, the final scan fails, and single mode ends all the same.
TEST_F(Sequence, DeviceNeverReturns)
{
    CSimDeviceConfig config;
    config.nRestartMode = SIM_RESTART_NEVER_RETURNS;
    Plug(config);
    CFakeCounter counter(1000, 50, 3, [] { return ScanCount(); });
    AttachThenClickOnceFound();
    EXPECT_EQ(IDOK, m_script.Run(m_dlg, 120000)) << m_script.Failure();
    ASSERT_EQ((Texts{TEXT_FOUND, TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_FAILED}),
              m_status.Distinct());
    // 1000 steps of one scan each, then the final scan.
    EXPECT_EQ(ENUMS_PER_SCAN * (1000 + 1), m_status.ProbeAt(TEXT_FAILED) - m_status.ProbeAt(TEXT_WAIT_CONNECT));
    ExpectEveryWaitStepBeginsWith10Ms(counter, TEXT_FAILED);
}

// The device never leaves: the restart wait runs all its steps, the
// reconnection wait ends at its first, and the upgrade succeeds.
TEST_F(Sequence, DeviceNeverLeaves)
{
    CSimDeviceConfig config;
    config.nRestartMode = SIM_RESTART_NEVER_LEAVES;
    Plug(config);
    CFakeCounter counter(1000, 50, 3, [] { return ScanCount(); });
    AttachThenClickOnceFound();
    EXPECT_EQ(IDOK, m_script.Run(m_dlg, 120000)) << m_script.Failure();
    ASSERT_EQ((Texts{TEXT_FOUND, TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_SUCCESS}),
              m_status.Distinct());
    EXPECT_EQ(ENUMS_PER_SCAN * 1000, m_status.ProbeAt(TEXT_WAIT_CONNECT) - m_status.ProbeAt(TEXT_WAIT_RESTART));
    EXPECT_EQ(ENUMS_PER_SCAN * (1 + 1), m_status.ProbeAt(TEXT_SUCCESS) - m_status.ProbeAt(TEXT_WAIT_CONNECT));
    ExpectEveryWaitStepBeginsWith10Ms(counter, TEXT_SUCCESS);
}

// Batch mode: the poll resumes after a good upgrade, as timer 1 of the
// dialog every 1000 ms again, and finds the next device, which a second
// click upgrades in the same dialog.
TEST_F(Sequence, BatchModeGoesBackToPolling)
{
    Plug();
    std::unique_ptr<CTimerRequests> pTimers;
    HWND hDlg = nullptr;
    m_script.Do("attach", [&] {
                AttachLogs();
                m_dlg.m_bSingleMode = FALSE;
            })
        .Then("found", [&] { return StatusIs(TEXT_FOUND); },
              [&] {
                  // The upgrades' own requests, set-up's left out.
                  hDlg = m_dlg.m_hWnd;
                  pTimers.reset(new CTimerRequests);
                  Click();
              })
        .Then("upgraded", [&] { return StatusIs(TEXT_SUCCESS); }, [&] { Plug(); })
        .Then("next device found", [&] { return StatusIs(TEXT_FOUND); }, [&] { Click(); })
        .Then("upgraded again", [&] { return StatusIs(TEXT_SUCCESS); }, [&] { Cancel(); });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg, CDialogScript::UPGRADE_STEP_TIMEOUT_MS)) << m_script.Failure();
    EXPECT_EQ((Texts{TEXT_FOUND, TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_SUCCESS, TEXT_FOUND,
                     TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_SUCCESS}),
              m_status.Distinct());
    EXPECT_TRUE(m_pDevice->Record().bImageMatches);
    ASSERT_TRUE(pTimers && pTimers->Applied());
    const TIMER_REQUEST poll = {hDlg, 1, 1000, nullptr};
    EXPECT_EQ(std::vector<TIMER_REQUEST>(2, poll), pTimers->ForWindows());
}

// The last chunk already took the bar to 100 with the chunk before's text; the
// end's "100%" must still reach the screen, where batch mode leaves it.
TEST_F(Sequence, BatchModeEndsWithTheBarShowing100Percent)
{
    Plug();
    std::wstring strTextAtLastChunk;
    int nPosAtEnd = -1;
    m_script.Do("attach", [&] {
                AttachLogs();
                m_dlg.m_bSingleMode = FALSE;
            })
        .Then("found", [&] { return StatusIs(TEXT_FOUND); }, [&] { Click(); })
        .Then("upgraded", [&] { return StatusIs(TEXT_SUCCESS); },
              [&] {
                  // The probes of the positions: the text stored as each was set.
                  const std::vector<int>& positions = m_bar.Positions();
                  for (size_t n = 0; n + 1 < positions.size(); ++n)
                      if (positions[n] == 100)
                          strTextAtLastChunk = m_bar.Probes()[n];
              })
        .Then("painted", [&] { return !m_bar.Paints().empty() && m_bar.Paints().back() == L"100%"; },
              [&] {
                  nPosAtEnd = m_dlg.m_progress.GetPos();
                  SaveScreenshot("batch_mode_upgraded", m_dlg.m_hWnd);
                  Cancel();
              });
    // The whole upgrade is one step: under load it takes far longer than the other steps.
    const INT_PTR nResult = m_script.Run(m_dlg, CDialogScript::UPGRADE_STEP_TIMEOUT_MS);
    const std::wstring strLastPaint = m_bar.Paints().empty() ? std::wstring() : m_bar.Paints().back();
    EXPECT_EQ(IDCANCEL, nResult) << m_script.Failure() << " (last paint: " << testing::PrintToString(strLastPaint)
                                 << ")";
    // Without the end's repaint the bar would keep the last chunk's paint.
    EXPECT_NE(L"100%", strTextAtLastChunk);
    EXPECT_EQ(100, nPosAtEnd);
}

// A device that reports 150 for every chunk: the bar stops at 100 and reads
// "150%". The end's "100%" at 100 moves nothing, so only the end's own repaint
// shows it; batch mode leaves it on screen.
TEST_F(Sequence, EndPaints100PercentOverAReportedPercentAbove100)
{
    CSimDeviceConfig config;
    config.nReportedPercent = 150;
    Plug(config);
    m_script.Do("attach", [&] { AttachWithBarPaintsInBatchMode(); })
        .Then("found", [&] { return StatusIs(TEXT_FOUND); }, [&] { Click(); })
        .Then("upgraded", [&] { return StatusWas(TEXT_SUCCESS) && BarPainted(); },
              [&] {
                  SaveScreenshot("percent_above_100_upgraded", m_dlg.m_hWnd);
                  Cancel();
              });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg, CDialogScript::UPGRADE_STEP_TIMEOUT_MS)) << m_script.Failure();
    const std::vector<std::wstring>& paints = m_paints.Paints();
    EXPECT_NE(paints.end(), std::find(paints.begin(), paints.end(), L"150%@100")) << "the chunks' own paint";
    EXPECT_EQ(L"100%@100", LastPaint());
}

namespace
{
// How the bar came to stand above 0 before the click whose first chunk fails.
struct BAR_ABOVE_ZERO
{
    const char* pszName;
    int nRefusedChunk;           // of the first device; -1: a whole upgrade
    const wchar_t* pszEndStatus;
    const wchar_t* pszBar;       // as its last paint showed it at that end
    const wchar_t* pszBarAtZero; // as the next transfer's start moves it to 0
};

// Test output names the case.
void PrintTo(const BAR_ABOVE_ZERO& before, std::ostream* pOut)
{
    *pOut << before.pszName;
}

class FirstChunkFails : public Sequence, public testing::WithParamInterface<BAR_ABOVE_ZERO>
{
};

const BAR_ABOVE_ZERO BARS_ABOVE_ZERO[] = {
    {"AfterAWholeUpgradeInBatchMode", -1, TEXT_SUCCESS, L"100%@100", L"100%@0"},
    {"AfterATransferRefusedAtChunk20", 20, TEXT_TRANSFER_FAILED, L"43%@43", L"43%@0"},
};
} // namespace

// The transfer's start moves the bar to 0, which paints it at once with the
// text it had; the start's "0%" must replace that even when the first chunk
// fails and nothing else comes to the bar.
TEST_P(FirstChunkFails, BarEndsPainted0PercentAt0)
{
    const BAR_ABOVE_ZERO& before = GetParam();
    CSimDeviceConfig config;
    config.nNegativePercentAtChunk = before.nRefusedChunk;
    Plug(config);
    m_script.Do("attach", [&] { AttachWithBarPaintsInBatchMode(); })
        .Then("found", [&] { return StatusIs(TEXT_FOUND); }, [&] { Click(); })
        .Then("bar above 0", [&] { return StatusWas(before.pszEndStatus) && LastPaint() == before.pszBar; },
              [&] {
                  CSimDeviceConfig refusing;
                  refusing.nNegativePercentAtChunk = 0;
                  Plug(refusing);
                  Click();
              })
        // The start and chunk 0 taken, the failure shown, the bar's paints done.
        .Then("failed",
              [&] { return m_pDevice->Record().nMessages == 2 && StatusIs(TEXT_TRANSFER_FAILED) && BarPainted(); },
              [&] {
                  SaveScreenshot((std::string("first_chunk_fails_") + before.pszName).c_str(), m_dlg.m_hWnd);
                  Cancel();
              });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg, CDialogScript::UPGRADE_STEP_TIMEOUT_MS))
        << m_script.Failure() << " (last paint: " << testing::PrintToString(LastPaint()) << ")";
    const std::vector<std::wstring>& paints = m_paints.Paints();
    EXPECT_NE(paints.end(), std::find(paints.begin(), paints.end(), before.pszBarAtZero)) << "the start's move to 0";
    EXPECT_EQ(L"0%@0", LastPaint());
}

INSTANTIATE_TEST_SUITE_P(BarAboveZero, FirstChunkFails, testing::ValuesIn(BARS_ABOVE_ZERO),
                         [](const testing::TestParamInfo<BAR_ABOVE_ZERO>& info) { return info.param.pszName; });

namespace
{
// Calls back with each position a progress bar is given, before it takes it.
class CSetPosHook
{
public:
    void Attach(HWND hWnd, std::function<void(int)> onSetPos)
    {
        m_hook.Attach(hWnd, [onSetPos](HWND, UINT nMessage, WPARAM wParam, LPARAM) {
            if (nMessage == PBM_SETPOS)
                onSetPos(static_cast<int>(wParam));
        });
    }

private:
    CWindowHook m_hook;
};
} // namespace

// Between the bar's "100%" at 100 and the final scan the end pauses 100 ms on
// the counter, and no longer: from the end's position on, a counter of 7 ms a
// read stands in, and the pause's reads are all there is before the final scan.
TEST_F(Sequence, EndPausesOnTheCounterBetweenTheBarsHundredAndTheFinalScan)
{
    Plug();
    std::unique_ptr<CFakeCounter> pCounter;
    long nScansAtEnd = -1;
    CSetPosHook hook;
    m_script.Do("attach",
                [&] {
                    AttachLogs();
                    // The last chunk's 100 comes with the chunk before's text;
                    // the end's comes after "100%".
                    hook.Attach(m_dlg.m_progress.m_hWnd, [&](int nPos) {
                        if (pCounter || nPos != 100 || std::wstring(m_dlg.m_progress.m_strText) != L"100%")
                            return;
                        nScansAtEnd = ScanCount();
                        pCounter.reset(new CFakeCounter(1000, 50, 7, [] { return ScanCount(); }));
                    });
                })
        .Then("found", [&] { return StatusIs(TEXT_FOUND); }, [&] { Click(); });
    EXPECT_EQ(IDOK, m_script.Run(m_dlg)) << m_script.Failure();
    ASSERT_TRUE(pCounter);
    EXPECT_EQ(TEXT_SUCCESS, m_status.Distinct().back());
    // A start, then reads until the first at or past 100 ms: 50, 57, ... 148, 155.
    ASSERT_EQ(16u, pCounter->Counts().size());
    EXPECT_EQ(50, pCounter->Counts().front());
    EXPECT_EQ(155, pCounter->Counts().back());
    // All of them after the end's position and before the final scan.
    for (long nScans : pCounter->Probes())
        EXPECT_EQ(nScansAtEnd, nScans);
    EXPECT_EQ(nScansAtEnd + ENUMS_PER_SCAN, m_status.ProbeAt(TEXT_SUCCESS));
}
