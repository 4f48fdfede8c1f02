// The main window's set-up, its status line and the device poll, run as the
// real dialog with the simulated device.
#include "app/TolvaneDlg.h"

#include "sim/SimDevice.h"
#include "tests/app/DialogScript.h"
#include "tests/app/PngWriter.h"
#include "tests/app/ProgramResources.h"
#include "tests/app/ProgramVariant.h"
#include "tests/app/TimerRequests.h"
#include "tests/app/WindowHook.h"
#include "tests/support/StatusTexts.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// A control's rectangle in its dialog's client coordinates.
RECT ClientRectOf(HWND hDlg, int nID)
{
    RECT rc = {};
    ::GetWindowRect(::GetDlgItem(hDlg, nID), &rc);
    ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// The template's own place of a control, in pixels of that dialog.
RECT TemplateRect(HWND hDlg, int x, int y, int cx, int cy)
{
    RECT rc = {x, y, x + cx, y + cy};
    ::MapDialogRect(hDlg, &rc);
    return rc;
}

std::string Describe(const RECT& rc)
{
    return std::to_string(rc.left) + "," + std::to_string(rc.top) + " " + std::to_string(rc.right - rc.left) + "x" +
           std::to_string(rc.bottom - rc.top);
}

LONG ScanCount()
{
    return SimReadCounters().nCalls[SIM_CALL_GET_CLASS_DEVS];
}

class DialogSetupShipped : public testing::Test
{
protected:
    void EndDialog() { m_dlg.PostMessage(WM_COMMAND, IDCANCEL); }

    CProgramResources m_resources; // before the dialog: it loads its icon from them
    CTolvaneDlg m_dlg;
    CDialogScript m_script;
    CTextLog m_status;
};
} // namespace

TEST_F(DialogSetupShipped, StateRightAfterStart)
{
    BOOL bSingle = FALSE, bUpgrading = TRUE;
    std::wstring strStatus;
    int nLower = -1, nUpper = -1, nPos = -1;
    CString strBar;
    m_script.Do("read", [&] {
        bSingle = m_dlg.m_bSingleMode;
        bUpgrading = m_dlg.m_bUpgrading;
        strStatus = ControlText(m_dlg.m_hWnd, IDC_STATUS);
        m_dlg.m_progress.GetRange(nLower, nUpper);
        nPos = m_dlg.m_progress.GetPos();
        strBar = m_dlg.m_progress.m_strText;
        m_status.Attach(::GetDlgItem(m_dlg.m_hWnd, IDC_STATUS));
    });
    // The poll runs: with no device each tick says so again.
    m_script.Then("next tick", [&] { return m_status.Distinct().size() >= 1; }, [&] { EndDialog(); });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_TRUE(bSingle);
    EXPECT_FALSE(bUpgrading);
    EXPECT_EQ(TEXT_INSERT, strStatus);
    EXPECT_EQ(0, nLower);
    EXPECT_EQ(100, nUpper);
    EXPECT_EQ(0, nPos);
    EXPECT_EQ(CString(L"0%"), strBar);
    ASSERT_EQ(1u, m_status.Distinct().size());
    EXPECT_EQ(TEXT_INSERT, m_status.Distinct()[0]);
}

TEST_F(DialogSetupShipped, WindowAndControlsTakeTheSkinsLayout)
{
    RECT rcClient = {};
    RECT rcClose = {}, rcStatus = {}, rcProgress = {}, rcUpgrade = {};
    LONG_PTR nProgressStyle = 0, nProgressExStyle = 0;
    m_script.Do("read", [&] {
        ::GetClientRect(m_dlg.m_hWnd, &rcClient);
        rcClose = ClientRectOf(m_dlg.m_hWnd, IDC_BTN_CLOSE);
        rcStatus = ClientRectOf(m_dlg.m_hWnd, IDC_STATUS);
        rcProgress = ClientRectOf(m_dlg.m_hWnd, IDC_PROGRESS);
        rcUpgrade = ClientRectOf(m_dlg.m_hWnd, IDC_BTN_UPGRADE);
        const HWND hProgress = ::GetDlgItem(m_dlg.m_hWnd, IDC_PROGRESS);
        nProgressStyle = ::GetWindowLongPtrW(hProgress, GWL_STYLE);
        nProgressExStyle = ::GetWindowLongPtrW(hProgress, GWL_EXSTYLE);
        EndDialog();
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_EQ("0,0 800x320", Describe(rcClient));
    EXPECT_EQ("742,10 38x25", Describe(rcClose));
    EXPECT_EQ("30,100 740x32", Describe(rcStatus));
    EXPECT_EQ("30,162 740x32", Describe(rcProgress));
    EXPECT_EQ("280,254 240x32", Describe(rcUpgrade));
    EXPECT_EQ(0, nProgressStyle & WS_BORDER);
    EXPECT_EQ(0, nProgressExStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
}

// The window's big and small icons are both the application's icon.
TEST_F(DialogSetupShipped, BigAndSmallIconAreTheApplicationsIcon)
{
    HICON hBig = nullptr, hSmall = nullptr;
    m_script.Do("read", [&] {
        hBig = reinterpret_cast<HICON>(m_dlg.SendMessage(WM_GETICON, ICON_BIG));
        hSmall = reinterpret_cast<HICON>(m_dlg.SendMessage(WM_GETICON, ICON_SMALL));
        EndDialog();
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    ASSERT_NE(nullptr, m_dlg.m_hIcon);
    EXPECT_EQ(m_dlg.m_hIcon, hBig);
    EXPECT_EQ(m_dlg.m_hIcon, hSmall);
}

namespace
{
// The shipped template has no system-menu style; where the platform then
// gives no system menu, this one has it.
class CSysMenuTolvaneDlg : public CTolvaneDlg
{
protected:
    BOOL OnInitDialog() override
    {
        ModifyStyle(0, WS_SYSMENU);
        return CTolvaneDlg::OnInitDialog();
    }
};

struct SYS_MENU_TAIL
{
    int nCount = 0;
    UINT fTypeBeforeLast = 0;
    UINT fTypeLast = 0;
    UINT nIdLast = 0;
    std::wstring strLast;
};

SYS_MENU_TAIL ReadSysMenuTail(HWND hWnd)
{
    SYS_MENU_TAIL tail;
    HMENU hMenu = ::GetSystemMenu(hWnd, FALSE);
    if (!hMenu)
        return tail;
    tail.nCount = ::GetMenuItemCount(hMenu);
    MENUITEMINFOW item = {};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE;
    ::GetMenuItemInfoW(hMenu, tail.nCount - 2, TRUE, &item);
    tail.fTypeBeforeLast = item.fType;
    wchar_t szText[64] = {};
    item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    item.dwTypeData = szText;
    item.cch = 64;
    ::GetMenuItemInfoW(hMenu, tail.nCount - 1, TRUE, &item);
    tail.fTypeLast = item.fType;
    tail.nIdLast = item.wID;
    tail.strLast = szText;
    return tail;
}
} // namespace

TEST_F(DialogSetupShipped, SystemMenuEndsWithTheAboutEntry)
{
    CSysMenuTolvaneDlg dlg;
    SYS_MENU_TAIL tail;
    m_script.Do("read", [&] {
        tail = ReadSysMenuTail(dlg.m_hWnd);
        dlg.PostMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(dlg)) << m_script.Failure();
    ASSERT_GE(tail.nCount, 2);
    EXPECT_NE(0u, tail.fTypeBeforeLast & MFT_SEPARATOR);
    EXPECT_EQ(0u, tail.fTypeLast & MFT_SEPARATOR);
    EXPECT_EQ(0x10u, tail.nIdLast);
    EXPECT_EQ(L"About Tolvane(&A)...", tail.strLast);
}

// Whatever system menu the shipped window has, the entry is appended once or not at all.
TEST_F(DialogSetupShipped, ShippedWindowGetsTheEntryWhereItHasASystemMenu)
{
    SYS_MENU_TAIL tail;
    bool bHasMenu = false;
    m_script.Do("read", [&] {
        bHasMenu = ::GetSystemMenu(m_dlg.m_hWnd, FALSE) != nullptr;
        tail = ReadSysMenuTail(m_dlg.m_hWnd);
        EndDialog();
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    if (bHasMenu)
    {
        EXPECT_EQ(0x10u, tail.nIdLast);
        EXPECT_EQ(L"About Tolvane(&A)...", tail.strLast);
    }
    else
        EXPECT_EQ(0, tail.nCount);
}

// Other art than the shipped: the formulas meet a narrow strip or no skin.
TEST(DialogSetupArt, ArtVariantsAndTheLayout)
{
    struct
    {
        const char* pszName;
        bool bBadSkin;
        int nStripWidth; // 0: the shipped strip
        bool bTemplateClose;
        bool bTemplateWindow;
        const char* pszStatus;
        const char* pszUpgrade;
    } const cases[] = {
        // fw = 2 / 3 = 0: the close button stays where the template put it.
        {"strip 2 wide", false, 2, true, false, "30,100 740x32", "280,254 240x32"},
        // W = 0: widths of W - 60 and W - 560 come out empty, the close
        // button goes left of the window, the window keeps the template's size.
        {"skin that does not decode", true, 0, false, true, "30,100 0x32", "280,254 0x32"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CProgramVariant variant;
        if (c.bBadSkin)
        {
            ASSERT_TRUE(variant.SetRawData(IDR_SKIN_BACKGROUND, {'n', 'o', 't', ' ', 'P', 'N', 'G'}));
        }
        if (c.nStripWidth)
        {
            ASSERT_TRUE(variant.SetRawData(IDR_SKIN_CLOSE, SolidPng(c.nStripWidth, 25, 0xFF00FF00)));
        }
        CProgramResources resources(variant.Load());
        ASSERT_NE(nullptr, resources.Module());

        CTolvaneDlg dlg;
        CDialogScript script;
        RECT rcClient = {}, rcClose = {}, rcStatus = {}, rcUpgrade = {};
        RECT rcTemplateClose = {}, rcTemplateWindow = {};
        bool bSkin = true;
        script.Do("read", [&] {
            ::GetClientRect(dlg.m_hWnd, &rcClient);
            rcClose = ClientRectOf(dlg.m_hWnd, IDC_BTN_CLOSE);
            rcStatus = ClientRectOf(dlg.m_hWnd, IDC_STATUS);
            rcUpgrade = ClientRectOf(dlg.m_hWnd, IDC_BTN_UPGRADE);
            rcTemplateClose = TemplateRect(dlg.m_hWnd, 305, 5, 15, 11);
            rcTemplateWindow = TemplateRect(dlg.m_hWnd, 0, 0, 320, 126);
            bSkin = dlg.m_bmpBackground.GetSafeHandle() != nullptr;
            dlg.PostMessage(WM_COMMAND, IDCANCEL);
        });
        EXPECT_EQ(IDCANCEL, script.Run(dlg)) << script.Failure();
        EXPECT_EQ(c.bTemplateClose ? Describe(rcTemplateClose) : c.bBadSkin ? "-58,10 38x25" : "742,10 38x25",
                  Describe(rcClose));
        EXPECT_EQ(c.bTemplateWindow ? Describe(rcTemplateWindow) : "0,0 800x320", Describe(rcClient));
        EXPECT_EQ(c.pszStatus, Describe(rcStatus));
        EXPECT_EQ(c.pszUpgrade, Describe(rcUpgrade));
        EXPECT_EQ(!c.bBadSkin, bSkin);
    }
}

// The poll is timer 1 of the dialog itself, every 1000 ms, its ticks coming
// as messages to the dialog: what set-up asks the system for, not timed.
TEST_F(DialogSetupShipped, PollIsTheDialogsTimer1Every1000Ms)
{
    CTimerRequests timers;
    ASSERT_TRUE(timers.Applied());
    HWND hDlg = nullptr;
    m_script.Do("read", [&] {
        hDlg = m_dlg.m_hWnd;
        EndDialog();
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    const TIMER_REQUEST poll = {hDlg, 1, 1000, nullptr};
    EXPECT_EQ(std::vector<TIMER_REQUEST>{poll}, timers.ForWindows());
}

// A device plugged in after start is found by the next tick, and the poll stops.
TEST_F(DialogSetupShipped, PollFindsTheDeviceThenStops)
{
    std::unique_ptr<CSimDevice> pDevice(new CSimDevice());
    size_t nTextsAtPlug = 0;
    std::vector<std::wstring> textsAtFound;
    DWORD dwFound = 0;
    LONG nScansAtFound = 0;
    m_script.Do("attach", [&] { m_status.Attach(::GetDlgItem(m_dlg.m_hWnd, IDC_STATUS)); })
        .Then("a tick without the device", [&] { return !m_status.Texts().empty(); },
              [&] {
                  ASSERT_TRUE(pDevice->Plug());
                  nTextsAtPlug = m_status.Texts().size();
              })
        .Then("found", [&] { return ControlText(m_dlg.m_hWnd, IDC_STATUS) == TEXT_FOUND; },
              [&] {
                  dwFound = ::GetTickCount();
                  nScansAtFound = ScanCount();
                  textsAtFound = m_status.Texts();
              })
        // Two periods of the poll without a scan: the timer is gone.
        .Then("no further tick", [&] { return ::GetTickCount() - dwFound > 2200; }, [&] { EndDialog(); });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    // Every tick sets the status: the next tick found it, not the one after.
    // Counted in ticks, not timed: a busy machine may hold a tick back.
    std::vector<std::wstring> textsAfterPlug;
    for (size_t i = nTextsAtPlug; i < textsAtFound.size(); ++i)
    {
        if (!textsAtFound[i].empty())
            textsAfterPlug.push_back(textsAtFound[i]);
    }
    EXPECT_EQ(std::vector<std::wstring>{TEXT_FOUND}, textsAfterPlug);
    EXPECT_EQ(nScansAtFound, ScanCount());
    EXPECT_EQ(TEXT_FOUND, m_status.Distinct().back());
}

TEST_F(DialogSetupShipped, EveryTimerMessageIsATickUnlessAnUpgradeRuns)
{
    CSimDevice device;
    ASSERT_TRUE(device.Plug());
    LONG nBefore = 0, nAfterOtherId = 0, nAfterBusy = 0;
    size_t nTextsBeforeBusy = 0, nTextsAfterBusy = 0;
    m_script.Do("attach", [&] { m_status.Attach(::GetDlgItem(m_dlg.m_hWnd, IDC_STATUS)); })
        .Then("found", [&] { return ControlText(m_dlg.m_hWnd, IDC_STATUS) == TEXT_FOUND; },
              [&] {
                  // Another id is a tick all the same.
                  m_dlg.SetStatus(L"x");
                  nBefore = ScanCount();
                  m_dlg.SendMessage(WM_TIMER, 7);
                  nAfterOtherId = ScanCount();
                  // While an upgrade runs a tick does nothing.
                  m_dlg.m_bUpgrading = TRUE;
                  nTextsBeforeBusy = m_status.Texts().size();
                  m_dlg.SendMessage(WM_TIMER, 1);
                  nAfterBusy = ScanCount();
                  nTextsAfterBusy = m_status.Texts().size();
                  m_dlg.m_bUpgrading = FALSE;
                  EndDialog();
              });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_GT(nAfterOtherId, nBefore);
    EXPECT_EQ(nAfterOtherId, nAfterBusy);
    EXPECT_EQ(nTextsBeforeBusy, nTextsAfterBusy);
    EXPECT_EQ(TEXT_FOUND, m_status.Distinct().back());
}

// Each change clears the label first, also when the text stays the same.
TEST_F(DialogSetupShipped, SameTextTwiceStillClearsAndSetsAgain)
{
    m_script.Do("set twice", [&] {
        m_status.Attach(::GetDlgItem(m_dlg.m_hWnd, IDC_STATUS));
        m_dlg.SetStatus(L"abc");
        m_dlg.SetStatus(L"abc");
        EndDialog();
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    const std::vector<std::wstring> expected{L"", L"abc", L"", L"abc"};
    ASSERT_GE(m_status.Texts().size(), 4u);
    EXPECT_EQ(expected, std::vector<std::wstring>(m_status.Texts().begin(), m_status.Texts().begin() + 4));
}

namespace
{
// The text a control showed at each of its paints.
class CPaintTextLog
{
public:
    void Attach(HWND hWnd)
    {
        m_hook.Attach(hWnd, [this](HWND hWndHooked, UINT nMessage, WPARAM, LPARAM) {
            if (nMessage != WM_PAINT)
                return;
            wchar_t szText[256] = {};
            ::GetWindowTextW(hWndHooked, szText, 256);
            m_paints.push_back(szText);
        });
    }
    const std::vector<std::wstring>& Paints() const { return m_paints; }

private:
    std::vector<std::wstring> m_paints;
    CWindowHook m_hook; // last: it goes before what it writes to
};
} // namespace

// When SetStatus returns, the label has painted its new text: no message
// handling comes between, as when an upgrade goes on spinning or single
// mode's final text is the window's last.
TEST_F(DialogSetupShipped, StatusTextIsPaintedBeforeSetStatusReturns)
{
    const wchar_t* const texts[] = {TEXT_UPGRADING, TEXT_SUCCESS, TEXT_SUCCESS, TEXT_BATCH};
    const size_t nTexts = sizeof(texts) / sizeof(texts[0]);
    CPaintTextLog paints;
    std::vector<std::wstring> lastPaints(nTexts);
    std::vector<size_t> newPaints(nTexts);
    std::vector<int> pending(nTexts, -1);
    m_script.Then("shown", [&] { return ::IsWindowVisible(m_dlg.m_hWnd) != FALSE; }, [&] {
        HWND hStatus = ::GetDlgItem(m_dlg.m_hWnd, IDC_STATUS);
        paints.Attach(hStatus);
        for (size_t i = 0; i < nTexts; ++i)
        {
            const size_t nBefore = paints.Paints().size();
            m_dlg.SetStatus(texts[i]);
            newPaints[i] = paints.Paints().size() - nBefore;
            lastPaints[i] = newPaints[i] ? paints.Paints().back() : std::wstring();
            pending[i] = ::GetUpdateRect(hStatus, nullptr, FALSE) ? 1 : 0;
        }
        EndDialog();
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    for (size_t i = 0; i < nTexts; ++i)
    {
        SCOPED_TRACE(i);
        // The clearing's paint, then the new text's.
        EXPECT_EQ(2u, newPaints[i]);
        EXPECT_EQ(texts[i], lastPaints[i]);
        EXPECT_EQ(0, pending[i]);
    }
}
