// The window stays usable whatever fails inside it: a status change that
// throws inside an upgrade or inside the mode key, a skin that can't be copied.
#include "tests/upgrade/DialogWithDevice.h"

#include "tests/app/RealInput.h"
#include "tests/support/ImportPatch.h"
#include "tests/support/StatusTexts.h"

#include <functional>

namespace
{
// Takes the dialog's own DC away once, at the moment a status change asks for
// it to lay the skin under the emptied label: the framework then throws its
// resource exception out of SetStatus, as when GDI resources run out.
class CStatusDCFault
{
public:
    // bWhileUpgrading: only a status change made inside an upgrade fails.
    CStatusDCFault(CTolvaneDlg& dlg, bool bWhileUpgrading)
        : m_dlg(dlg), m_bWhileUpgrading(bWhileUpgrading), m_patch("user32.dll", "GetDC", &FakeGetDC)
    {
        s_pActive = this;
    }
    ~CStatusDCFault() { s_pActive = nullptr; }

    bool Applied() const { return m_patch.Applied(); }
    void Arm() { m_bArmed = true; }
    int Fired() const { return m_nFired; }

private:
    static HDC WINAPI FakeGetDC(HWND hWnd)
    {
        CStatusDCFault* p = s_pActive;
        if (p && p->Hits(hWnd))
        {
            p->m_bArmed = false;
            ++p->m_nFired;
            return nullptr;
        }
        static const auto pfnGetDC = CImportPatch::Exported<HDC(WINAPI*)(HWND)>("user32.dll", "GetDC");
        return pfnGetDC(hWnd);
    }

    // Only SetStatus asks for the dialog's DC while the label stands empty.
    bool Hits(HWND hWnd) const
    {
        return m_bArmed && hWnd == m_dlg.m_hWnd && ::GetWindowTextLengthW(::GetDlgItem(hWnd, IDC_STATUS)) == 0 &&
               (!m_bWhileUpgrading || m_dlg.m_bUpgrading);
    }

    CTolvaneDlg& m_dlg;
    const bool m_bWhileUpgrading;
    bool m_bArmed = false;
    int m_nFired = 0;
    CImportPatch m_patch;
    static CStatusDCFault* s_pActive;
};

CStatusDCFault* CStatusDCFault::s_pActive = nullptr;

class Recovery : public DialogWithDevice
{
protected:
    bool StatusIs(const wchar_t* psz) const { return Status() == psz; }
    void ClickClose() { m_dlg.PostMessage(WM_COMMAND, MAKEWPARAM(IDC_BTN_CLOSE, BN_CLICKED)); }
};
} // namespace

// The first status change of an upgrade throws: the upgrade ends there, and
// the busy flag with it, so the close button closes and a click upgrades.
TEST_F(Recovery, StatusChangeThrowingInsideAnUpgradeLeavesTheWindowUsable)
{
    struct
    {
        const char* pszAfter;
        bool bClickUpgrade; // else the close button
        LONG nStarts;
    } cases[] = {
        {"close button", false, 0},
        {"new click", true, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszAfter);
        Plug();
        CTolvaneDlg dlg;
        CDialogScript script;
        CStatusDCFault fault(dlg, true);
        ASSERT_TRUE(fault.Applied());
        CTextLog status;
        BOOL bUpgradingAfterFault = -1;
        script.Do("attach", [&] { status.Attach(::GetDlgItem(dlg.m_hWnd, IDC_STATUS)); })
            .Then("found", [&] { return ControlText(dlg.m_hWnd, IDC_STATUS) == TEXT_FOUND; },
                  [&] {
                      fault.Arm();
                      dlg.PostMessage(WM_COMMAND, MAKEWPARAM(IDC_BTN_UPGRADE, BN_CLICKED));
                  })
            .Then("fault", [&] { return fault.Fired() == 1; },
                  [&] {
                      bUpgradingAfterFault = dlg.m_bUpgrading;
                      dlg.PostMessage(WM_COMMAND, MAKEWPARAM(c.bClickUpgrade ? IDC_BTN_UPGRADE : IDC_BTN_CLOSE,
                                                             BN_CLICKED));
                  })
            // Only the dialog's end, by the close button or the upgrade's own, ends this.
            .Then("ended", [] { return false; }, [] {});
        EXPECT_EQ(IDOK, script.Run(dlg, CDialogScript::UPGRADE_STEP_TIMEOUT_MS / 3)) << script.Failure();
        EXPECT_FALSE(bUpgradingAfterFault);
        const CSimRecord record = m_pDevice->Record();
        EXPECT_EQ(c.nStarts, record.nStarts);
        if (c.bClickUpgrade)
        {
            EXPECT_TRUE(record.bImageMatches);
            ASSERT_FALSE(status.Distinct().empty());
            EXPECT_EQ(TEXT_SUCCESS, status.Distinct().back());
        }
    }
}

namespace
{
void PressModeKey()
{
    const WORD keys[] = {VK_CONTROL, VK_SHIFT, VK_F1};
    for (WORD wVk : keys)
        PressKey(wVk);
    for (int n = 2; n >= 0; --n)
        ReleaseKey(keys[n]);
}
} // namespace

// The mode key's status change runs in the message loop's pre-translation,
// outside any window: a throw there stops at the loop, which goes on, and
// the next mode key works as ever.
TEST_F(Recovery, StatusChangeThrowingInTheModeKeyLeavesTheLoopRunning)
{
    Plug(); // found by the first tick: the poll leaves the status line alone
    CStatusDCFault fault(m_dlg, false);
    ASSERT_TRUE(fault.Applied());
    BOOL bModeAfterFault = -1;
    m_script
        .Do("on top",
            [&] {
                BringToFront(m_dlg.m_hWnd);
                ParkPointer();
            })
        .Then("found in the foreground",
              [&] { return StatusIs(TEXT_FOUND) && ::GetForegroundWindow() == m_dlg.m_hWnd; },
              [&] {
                  fault.Arm();
                  PressModeKey();
              })
        .Then("fault", [&] { return fault.Fired() == 1; },
              [&] {
                  bModeAfterFault = m_dlg.m_bSingleMode;
                  PressModeKey();
              })
        .Then("single again", [&] { return StatusIs(L"单次升级") && m_dlg.m_bSingleMode; }, [&] { Cancel(); });
    INT_PTR nResult = 0;
    EXPECT_NO_THROW(nResult = m_script.Run(m_dlg, 10000));
    ReleaseAllInput();
    EXPECT_EQ(IDCANCEL, nResult) << m_script.Failure();
    // The throw came after the flip, inside the new mode's text.
    EXPECT_FALSE(bModeAfterFault);
}

namespace
{
// Memory DCs compatible with a window's DC can't be made while armed.
class CMemoryDCFault
{
public:
    CMemoryDCFault() : m_patch("gdi32.dll", "CreateCompatibleDC", &FakeCreateCompatibleDC) { s_pActive = this; }
    ~CMemoryDCFault() { s_pActive = nullptr; }

    bool Applied() const { return m_patch.Applied(); }
    void Disarm() { m_bArmed = false; }
    int Fired() const { return m_nFired; }

private:
    static HDC WINAPI FakeCreateCompatibleDC(HDC hDC)
    {
        CMemoryDCFault* p = s_pActive;
        if (p && p->m_bArmed && hDC)
        {
            ++p->m_nFired;
            return nullptr;
        }
        static const auto pfnCreate =
            CImportPatch::Exported<HDC(WINAPI*)(HDC)>("gdi32.dll", "CreateCompatibleDC");
        return pfnCreate(hDC);
    }

    bool m_bArmed = true;
    int m_nFired = 0;
    CImportPatch m_patch;
    static CMemoryDCFault* s_pActive;
};

CMemoryDCFault* CMemoryDCFault::s_pActive = nullptr;
} // namespace

// A skin that could not be copied counts as no skin: the window keeps the
// template's size instead of taking the size of an unfilled bitmap.
TEST_F(Recovery, SkinCopyWithoutAMemoryDCLeavesNoSkin)
{
    CMemoryDCFault fault;
    ASSERT_TRUE(fault.Applied());
    bool bSkin = true;
    RECT rcClient = {}, rcTemplate = {0, 0, 320, 126};
    m_script.Do("read", [&] {
        fault.Disarm();
        bSkin = m_dlg.m_bmpBackground.GetSafeHandle() != nullptr;
        ::GetClientRect(m_dlg.m_hWnd, &rcClient);
        ::MapDialogRect(m_dlg.m_hWnd, &rcTemplate);
        Cancel();
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_GE(fault.Fired(), 1);
    EXPECT_FALSE(bSkin);
    EXPECT_EQ(rcTemplate.right - rcTemplate.left, rcClient.right - rcClient.left);
    EXPECT_EQ(rcTemplate.bottom - rcTemplate.top, rcClient.bottom - rcClient.top);
}
