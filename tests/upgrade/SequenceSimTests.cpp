// One click's whole upgrade in the real dialog: status texts, waits, the
// poll timer, the busy flag and how each mode ends.
#include "tests/upgrade/DialogWithDevice.h"

#include "tests/app/Screenshot.h"
#include "tests/app/WindowHook.h"
#include "tests/support/StatusTexts.h"
#include "tests/upgrade/FakeCounter.h"

#include <commctrl.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
// Each scan enumerates once per interface it looks for.
const long ENUMS_PER_SCAN = 2;

// The texts set after the dialog's own first one.
using Texts = std::vector<std::wstring>;

class Sequence : public DialogWithDevice
{
protected:
    bool StatusIs(const wchar_t* psz) const { return Status() == psz; }
};
} // namespace

TEST_F(Sequence, SingleModeUpgradeEndsTheDialog)
{
    Plug();
    m_script.Do("attach", [&] { AttachLogs(); })
        .Then("found", [&] { return StatusIs(TEXT_FOUND); }, [&] { Click(); });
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
    m_script.Do("attach", [&] { AttachLogs(); })
        .Then("found", [&] { return StatusIs(TEXT_FOUND); }, [&] { Click(); });
    EXPECT_EQ(IDOK, m_script.Run(m_dlg, 120000)) << m_script.Failure();
    EXPECT_EQ((Texts{TEXT_FOUND, TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_FAILED}),
              m_status.Distinct());
    // 1000 steps of one scan each, then the final scan.
    EXPECT_EQ(ENUMS_PER_SCAN * (1000 + 1), m_status.ProbeAt(TEXT_FAILED) - m_status.ProbeAt(TEXT_WAIT_CONNECT));
}

// The device never leaves: the restart wait runs all its steps, the
// reconnection wait ends at its first, and the upgrade succeeds.
TEST_F(Sequence, DeviceNeverLeaves)
{
    CSimDeviceConfig config;
    config.nRestartMode = SIM_RESTART_NEVER_LEAVES;
    Plug(config);
    m_script.Do("attach", [&] { AttachLogs(); })
        .Then("found", [&] { return StatusIs(TEXT_FOUND); }, [&] { Click(); });
    EXPECT_EQ(IDOK, m_script.Run(m_dlg, 120000)) << m_script.Failure();
    EXPECT_EQ((Texts{TEXT_FOUND, TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_SUCCESS}),
              m_status.Distinct());
    EXPECT_EQ(ENUMS_PER_SCAN * 1000, m_status.ProbeAt(TEXT_WAIT_CONNECT) - m_status.ProbeAt(TEXT_WAIT_RESTART));
    EXPECT_EQ(ENUMS_PER_SCAN * (1 + 1), m_status.ProbeAt(TEXT_SUCCESS) - m_status.ProbeAt(TEXT_WAIT_CONNECT));
}

// Batch mode: the poll resumes after a good upgrade and finds the next
// device, which a second click upgrades in the same dialog.
TEST_F(Sequence, BatchModeGoesBackToPolling)
{
    Plug();
    m_script.Do("attach", [&] {
                AttachLogs();
                m_dlg.m_bSingleMode = FALSE;
            })
        .Then("found", [&] { return StatusIs(TEXT_FOUND); }, [&] { Click(); })
        .Then("upgraded", [&] { return StatusIs(TEXT_SUCCESS); }, [&] { Plug(); })
        .Then("next device found", [&] { return StatusIs(TEXT_FOUND); }, [&] { Click(); })
        .Then("upgraded again", [&] { return StatusIs(TEXT_SUCCESS); }, [&] { Cancel(); });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg, CDialogScript::UPGRADE_STEP_TIMEOUT_MS)) << m_script.Failure();
    EXPECT_EQ((Texts{TEXT_FOUND, TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_SUCCESS, TEXT_FOUND,
                     TEXT_UPGRADING, TEXT_WAIT_RESTART, TEXT_WAIT_CONNECT, TEXT_SUCCESS}),
              m_status.Distinct());
    EXPECT_TRUE(m_pDevice->Record().bImageMatches);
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
