// The About box, opened by the main window's system command: which commands
// open it, how it ends, and what goes on behind it.
#include "app/TolvaneDlg.h"

#include "sim/SimDevice.h"
#include "tests/app/DialogScript.h"
#include "tests/app/ProgramResources.h"
#include "tests/app/RealInput.h"
#include "tests/app/Screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{
const wchar_t DEVICE_FOUND[] = L"发现设备，请点击 <升级> 按钮";
const wchar_t UPGRADE_OK[] = L"固件升级成功.";
const POINT UPGRADE = {400, 270};

// The About box owned by hOwner, when one is shown.
HWND FindAboutBox(HWND hOwner)
{
    struct CSearch
    {
        HWND hOwner;
        HWND hFound;
    } search = {hOwner, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hWnd, LPARAM lParam) {
            CSearch* p = reinterpret_cast<CSearch*>(lParam);
            wchar_t szTitle[64] = {};
            ::GetWindowTextW(hWnd, szTitle, 64);
            if (::IsWindowVisible(hWnd) && ::GetWindow(hWnd, GW_OWNER) == p->hOwner &&
                std::wstring(szTitle) == L"About Tolvane")
            {
                p->hFound = hWnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

// A click through the system's input path at a point of the screen; press
// and release go together, as the caption's buttons follow the press in a
// loop of their own.
void ClickAt(POINT ptScreen)
{
    MovePointerTo(ptScreen);
    PressLeft();
    ReleaseLeft();
}

void ClickOk(HWND hAbout)
{
    RECT rc = {};
    ::GetWindowRect(::GetDlgItem(hAbout, IDOK), &rc);
    ClickAt(POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
}

void PressEsc()
{
    PressKey(VK_ESCAPE);
    ReleaseKey(VK_ESCAPE);
}

// The caption's close button, found where the box answers HTCLOSE.
void ClickCaptionClose(HWND hAbout)
{
    RECT rc = {};
    ::GetWindowRect(hAbout, &rc);
    const int cyCaption = ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYFIXEDFRAME);
    for (int y = rc.top; y < rc.top + cyCaption; ++y)
    {
        for (int x = rc.right - 1; x > (rc.left + rc.right) / 2; --x)
        {
            if (::SendMessageW(hAbout, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE)
            {
                ClickAt(POINT{x - 3, y + 2});
                return;
            }
        }
    }
}

// The main dialog, made the application's main window as at start-up, so
// that the box takes it as its owner.
class AboutBox : public testing::Test
{
protected:
    void SetUp() override { m_app.m_pMainWnd = &m_dlg; }
    void TearDown() override { ReleaseAllInput(); }

    void Start()
    {
        m_script.Do("on top", [this] {
            BringToFront(m_dlg.m_hWnd);
            ParkPointer();
            m_status.Attach(::GetDlgItem(m_dlg.m_hWnd, IDC_STATUS));
        });
        m_script.Then("in the foreground", [this] {
            const HWND hFocus = ::GetFocus();
            return ::GetForegroundWindow() == m_dlg.m_hWnd && (hFocus == m_dlg.m_hWnd || ::IsChild(m_dlg.m_hWnd, hFocus));
        }, [] {});
    }

    HWND About() const { return FindAboutBox(m_dlg.m_hWnd); }

    CWinApp m_app;
    CProgramResources m_resources; // before the dialog: its icon comes from here
    CTolvaneDlg m_dlg;
    CDialogScript m_script;
    CTextLog m_status;
};
} // namespace

// Commands 0x10 to 0x1F open the box, whatever the bits above the sixteenth;
// OK, Esc and the caption's close button end it. The main window owns it and
// takes no input meanwhile.
TEST_F(AboutBox, CommandsThatOpenTheBoxAndWaysToEndIt)
{
    struct
    {
        WPARAM nCommand;
        char cCloser; // 'o' OK, 'e' Esc, 'c' the caption's close button
    } const cases[] = {{0x10, 'o'}, {0x11, 'e'}, {0x1F, 'c'}, {0x10010, 'e'}};
    const size_t nCases = sizeof(cases) / sizeof(cases[0]);
    std::vector<HWND> owners(nCases), boxes(nCases);
    HWND hMain = nullptr;
    std::vector<int> mainEnabledWhileOpen(nCases, -1), mainEnabledAfter(nCases, -1);
    Start();
    for (size_t i = 0; i < nCases; ++i)
    {
        m_script.Do("command", [this, &cases, i] { m_dlg.PostMessage(WM_SYSCOMMAND, cases[i].nCommand); });
        m_script.Then("open", [this] { return About() != nullptr; }, [&, i] {
            HWND hAbout = About();
            hMain = m_dlg.m_hWnd;
            boxes[i] = hAbout;
            owners[i] = ::GetWindow(hAbout, GW_OWNER);
            mainEnabledWhileOpen[i] = ::IsWindowEnabled(m_dlg.m_hWnd);
        });
        m_script.Then("active", [this] { return ::GetForegroundWindow() == About(); }, [&, i] {
            HWND hAbout = About();
            if (i == 0)
            {
                RECT rcMain = {}, rcAbout = {}, rcBoth = {};
                ::GetWindowRect(m_dlg.m_hWnd, &rcMain);
                ::GetWindowRect(hAbout, &rcAbout);
                ::UnionRect(&rcBoth, &rcMain, &rcAbout);
                SaveScreenshot("about_open", rcBoth);
            }
            if (cases[i].cCloser == 'o')
                ClickOk(hAbout);
            else if (cases[i].cCloser == 'e')
                PressEsc();
            else
                ClickCaptionClose(hAbout);
        });
        m_script.Then("closed", [this] { return About() == nullptr && ::IsWindowEnabled(m_dlg.m_hWnd); },
                      [&, i] { mainEnabledAfter[i] = ::IsWindowEnabled(m_dlg.m_hWnd); });
    }
    m_script.Do("end", [this] { m_dlg.PostMessage(WM_COMMAND, IDCANCEL); });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    ASSERT_NE(nullptr, hMain);
    for (size_t i = 0; i < nCases; ++i)
    {
        SCOPED_TRACE(std::to_string(cases[i].nCommand) + " " + cases[i].cCloser);
        EXPECT_NE(nullptr, boxes[i]);
        EXPECT_EQ(hMain, owners[i]);
        EXPECT_EQ(0, mainEnabledWhileOpen[i]);
        EXPECT_EQ(1, mainEnabledAfter[i]);
    }
    // One box each time, each a window of its own.
    std::sort(boxes.begin(), boxes.end());
    EXPECT_EQ(nCases, static_cast<size_t>(std::unique(boxes.begin(), boxes.end()) - boxes.begin()));
}

// Whichever way the box ends, the main window is enabled and active again,
// with the focus inside it, as soon as the box is gone.
TEST_F(AboutBox, MainWindowIsActiveAgainWhenTheBoxEnds)
{
    const char closers[] = {'o', 'e', 'c'}; // OK, Esc, the caption's close button
    const size_t nCases = sizeof(closers);
    std::vector<HWND> active(nCases), foreground(nCases);
    std::vector<int> enabled(nCases, -1), focusInMain(nCases, -1);
    HWND hMain = nullptr;
    Start();
    for (size_t i = 0; i < nCases; ++i)
    {
        m_script.Do("command", [this] { m_dlg.PostMessage(WM_SYSCOMMAND, IDM_ABOUTBOX); });
        m_script.Then("active", [this] { return About() != nullptr && ::GetForegroundWindow() == About(); }, [&, i] {
            hMain = m_dlg.m_hWnd;
            const HWND hAbout = About();
            if (closers[i] == 'o')
                ClickOk(hAbout);
            else if (closers[i] == 'e')
                PressEsc();
            else
                ClickCaptionClose(hAbout);
        });
        // Read at the first tick after the box is gone, not waited for.
        m_script.Then("closed", [this] { return About() == nullptr; }, [&, i] {
            enabled[i] = ::IsWindowEnabled(m_dlg.m_hWnd);
            active[i] = ::GetActiveWindow();
            foreground[i] = ::GetForegroundWindow();
            const HWND hFocus = ::GetFocus();
            focusInMain[i] = hFocus == m_dlg.m_hWnd || ::IsChild(m_dlg.m_hWnd, hFocus);
        });
    }
    m_script.Do("end", [this] { m_dlg.PostMessage(WM_COMMAND, IDCANCEL); });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    ASSERT_NE(nullptr, hMain);
    for (size_t i = 0; i < nCases; ++i)
    {
        SCOPED_TRACE(std::string(1, closers[i]));
        EXPECT_EQ(1, enabled[i]);
        EXPECT_EQ(hMain, active[i]);
        EXPECT_EQ(hMain, foreground[i]);
        EXPECT_EQ(1, focusInMain[i]);
    }
}

// 0x20 and the system's own commands get the default processing: no box.
TEST_F(AboutBox, OtherCommandsGoToTheDefault)
{
    bool bBoxAfter20 = true, bIconic = false, bBoxWhenIconic = true, bRestored = false;
    Start();
    m_script.Do("0x20", [this] { m_dlg.PostMessage(WM_SYSCOMMAND, 0x20); });
    m_script.Do("after it", [&] {
        bBoxAfter20 = About() != nullptr;
        m_dlg.PostMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    });
    m_script.Then("minimised", [this] { return ::IsIconic(m_dlg.m_hWnd) != FALSE; }, [&] {
        bIconic = true;
        bBoxWhenIconic = About() != nullptr;
        m_dlg.PostMessage(WM_SYSCOMMAND, SC_RESTORE);
    });
    m_script.Then("restored", [this] { return !::IsIconic(m_dlg.m_hWnd); }, [&] {
        bRestored = true;
        // The close command ends the dialog through its cancel command.
        m_dlg.PostMessage(WM_SYSCOMMAND, SC_CLOSE);
    });
    m_script.Then("never", [] { return false; }, [] {});
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_FALSE(bBoxAfter20);
    EXPECT_TRUE(bIconic);
    EXPECT_FALSE(bBoxWhenIconic);
    EXPECT_TRUE(bRestored);
}

// The poll's timer goes on behind the box: a device plugged in meanwhile is
// found, and the status line says so.
TEST_F(AboutBox, PollGoesOnBehindTheBox)
{
    std::unique_ptr<CSimDevice> pDevice(new CSimDevice());
    bool bOpenWhenFound = false;
    Start();
    m_script.Do("open", [this] { m_dlg.PostMessage(WM_SYSCOMMAND, 0x10); });
    m_script.Then("open", [this] { return About() != nullptr; }, [&] { ASSERT_TRUE(pDevice->Plug()); });
    m_script.Then("found", [this] { return ControlText(m_dlg.m_hWnd, IDC_STATUS) == DEVICE_FOUND; }, [&] {
        bOpenWhenFound = About() != nullptr;
        PressEsc();
    });
    m_script.Then("closed", [this] { return About() == nullptr; },
                  [this] { m_dlg.PostMessage(WM_COMMAND, IDCANCEL); });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_TRUE(bOpenWhenFound);
}

// Opened while an upgrade runs, the box holds the upgrade where it was until
// it is closed; then the upgrade goes on to its end, and the single mode
// ends the dialog.
TEST_F(AboutBox, UpgradeWaitsForTheBox)
{
    CSimDeviceConfig config;
    config.dwPacingMs = 1;
    CSimDevice device(config);
    ASSERT_TRUE(device.Plug());
    CPosLog positions;
    size_t nPositionsAtOpen = 0, nPositionsBeforeClose = 0;
    DWORD dwOpened = 0;
    bool bUpgradingWhileOpen = false;
    Start();
    m_script.Then("found", [this] { return ControlText(m_dlg.m_hWnd, IDC_STATUS) == DEVICE_FOUND; }, [&] {
        positions.Attach(::GetDlgItem(m_dlg.m_hWnd, IDC_PROGRESS));
        MovePointerTo(m_dlg.m_hWnd, UPGRADE.x, UPGRADE.y);
        PressLeft();
        ReleaseLeft();
    });
    m_script.Then("upgrading", [&] { return !positions.Positions().empty() && positions.Positions().back() >= 10; },
                  [this] { m_dlg.PostMessage(WM_SYSCOMMAND, 0x10); });
    m_script.Then("open", [this] { return About() != nullptr; }, [&] {
        nPositionsAtOpen = positions.Positions().size();
        dwOpened = ::GetTickCount();
        bUpgradingWhileOpen = m_dlg.m_bUpgrading != FALSE;
    });
    // Long enough for several chunks, had the upgrade gone on.
    m_script.Then("held open", [&] { return ::GetTickCount() - dwOpened >= 700; }, [&] {
        nPositionsBeforeClose = positions.Positions().size();
        PressEsc();
    });
    m_script.Then("never", [] { return false; }, [] {});
    EXPECT_EQ(IDOK, m_script.Run(m_dlg, CDialogScript::UPGRADE_STEP_TIMEOUT_MS)) << m_script.Failure();
    EXPECT_TRUE(bUpgradingWhileOpen);
    EXPECT_EQ(nPositionsAtOpen, nPositionsBeforeClose);
    EXPECT_GT(positions.Positions().size(), nPositionsBeforeClose);
    EXPECT_EQ(100, positions.Positions().back());
    const std::vector<std::wstring> texts = m_status.Distinct();
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), UPGRADE_OK));
    EXPECT_TRUE(device.Record().bImageMatches);
}
