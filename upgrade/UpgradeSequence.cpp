#include "Delay.h"
#include "PendingMessages.h"
#include "app/TolvaneDlg.h"
#include "app/TolvaneDlgTexts.h"

namespace
{
const int WAIT_STEPS = 1000;
const double WAIT_STEP_MS = 10.0;
const double FINISH_PAUSE_MS = 100.0;

// Steps until a scan no longer answers bPresent, or the steps run out. The
// window stays alive through the message handling of each step.
void WaitWhilePresence(CTolvaneDlg& dlg, BOOL bPresent)
{
    for (int nStep = 0; nStep < WAIT_STEPS; ++nStep)
    {
        DelayMs(WAIT_STEP_MS);
        HandlePendingMessages();
        if (dlg.ScanForDevice() != bPresent)
            return;
    }
}
// Holds the busy flag set for an upgrade and clears it on every way out, an
// exception included: a flag left set would refuse the close button and
// every later click.
class CBusyFlag
{
public:
    explicit CBusyFlag(BOOL& bFlag) : m_bFlag(bFlag) { m_bFlag = TRUE; }
    ~CBusyFlag() { m_bFlag = FALSE; }
    CBusyFlag(const CBusyFlag&) = delete;
    CBusyFlag& operator=(const CBusyFlag&) = delete;

    void Clear() { m_bFlag = FALSE; }

private:
    BOOL& m_bFlag;
};
} // namespace

void CTolvaneDlg::OnBnClickedUpgrade()
{
    // Also reached from the upgrade's own message handling: one at a time.
    if (m_bUpgrading)
        return;

    if (!ScanForDevice())
    {
        SetStatus(STATUS_INSERT_DEVICE);
        return;
    }

    CBusyFlag busy(m_bUpgrading);
    KillTimer(TIMER_DEVICE_POLL);
    SetStatus(STATUS_UPGRADING);

    if (!SendFirmware())
    {
        busy.Clear();
        SetStatus(STATUS_TRANSFER_FAILED);
        return;
    }

    // The device restarts into the new image: it leaves, then comes back.
    SetStatus(STATUS_WAIT_RESTART);
    WaitWhilePresence(*this, TRUE);
    SetStatus(STATUS_WAIT_CONNECT);
    WaitWhilePresence(*this, FALSE);

    m_progress.SetText(L"100%");
    m_progress.SetPos(100);
    // The last chunk took the bar to 100 already, so the position alone
    // repaints nothing: the bar would keep that chunk's text.
    m_progress.Invalidate(FALSE);
    m_progress.UpdateWindow();
    DelayMs(FINISH_PAUSE_MS);
    busy.Clear();

    SetStatus(ScanForDevice() ? STATUS_UPGRADE_OK : STATUS_UPGRADE_FAILED);
    if (m_bSingleMode)
        CDialog::OnOK();
    else
        SetTimer(TIMER_DEVICE_POLL, POLL_PERIOD_MS, nullptr);
}
