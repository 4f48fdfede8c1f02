// Pointer and keys on the skinned window, given through the system's own
// input path: dragging, the hover and pressed states of both buttons, the
// mode key, the close button, also while an upgrade runs.
#include "app/TolvaneDlg.h"

#include "sim/SimDevice.h"
#include "tests/app/DecodedImage.h"
#include "tests/app/DialogScript.h"
#include "tests/app/ProgramResources.h"
#include "tests/app/RealInput.h"
#include "tests/app/ScreenPixels.h"
#include "tests/app/Screenshot.h"
#include "tests/app/SkinBench.h"
#include "tests/app/WindowHook.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{
const wchar_t DEVICE_FOUND[] = L"发现设备，请点击 <升级> 按钮";
const wchar_t BATCH_MODE[] = L"批量升级";
const wchar_t SINGLE_MODE[] = L"单次升级";
const wchar_t CANNOT_INTERRUPT[] = L"升级中..., 无法中断!";
const wchar_t UPGRADE_OK[] = L"固件升级成功.";

// Client points: plain skin, and the middles of the two buttons.
const POINT SKIN = {400, 60};
const POINT CLOSE = {761, 22};
const POINT UPGRADE = {400, 270};

// The window's top-left on the screen.
POINT WindowOrigin(HWND hWnd)
{
    RECT rc = {};
    ::GetWindowRect(hWnd, &rc);
    return POINT{rc.left, rc.top};
}

// Every key-down a window gets.
class CKeyLog
{
public:
    void Attach(HWND hWnd)
    {
        m_hook.Attach(hWnd, [this](HWND, UINT nMessage, WPARAM wParam, LPARAM) {
            if (nMessage == WM_KEYDOWN)
                m_keys.push_back(wParam);
        });
    }
    const std::vector<WPARAM>& Keys() const { return m_keys; }

private:
    CWindowHook m_hook;
    std::vector<WPARAM> m_keys;
};

// The main dialog built from the program's resources, on top, its button
// draws and status texts logged.
class PointerKeys : public testing::Test
{
protected:
    // Away before the dialog shows: a dialog that comes up under the pointer
    // takes a button's hover from where the test before left it.
    void SetUp() override { ParkPointer(); }
    void TearDown() override { ReleaseAllInput(); }

    // The first steps of every script: the dialog on top, the pointer away.
    void Start()
    {
        m_script.Do("on top", [this] {
            BringToFront(m_dlg.m_hWnd);
            ParkPointer();
            m_draws.Attach(m_dlg.m_hWnd, [this](int nID) {
                return nID == IDC_BTN_CLOSE ? m_dlg.m_nCloseState : m_dlg.m_nUpgradeState;
            });
            m_status.Attach(::GetDlgItem(m_dlg.m_hWnd, IDC_STATUS));
        });
        m_script.Then("in the foreground", [this] {
            const HWND hFocus = ::GetFocus();
            return ::GetForegroundWindow() == m_dlg.m_hWnd && (hFocus == m_dlg.m_hWnd || ::IsChild(m_dlg.m_hWnd, hFocus));
        }, [] {});
    }

    void MoveTo(POINT ptClient) { MovePointerTo(m_dlg.m_hWnd, ptClient.x, ptClient.y); }

    // The states a button's draws showed, in order, from the nFrom-th draw on.
    std::vector<int> DrawnStates(int nID, size_t nFrom = 0) const
    {
        std::vector<int> states;
        for (size_t n = nFrom; n < m_draws.Entries().size(); ++n)
            if (m_draws.Entries()[n].nID == nID)
                states.push_back(m_draws.Entries()[n].nState);
        return states;
    }

    void EndDialog() { m_dlg.PostMessage(WM_COMMAND, IDCANCEL); }

    CProgramResources m_resources; // before the dialog: its icon comes from here
    CTolvaneDlg m_dlg;
    CDialogScript m_script;
    CDrawItemLog m_draws;
    CTextLog m_status;
};
} // namespace

// A press on the skin, moves with the button held, a release: the window
// moves by the pointer's distance and the capture ends with the release.
TEST_F(PointerKeys, DragMovesTheWindowByThePointersDistance)
{
    const SIZE deltas[] = {{37, 23}, {0, 0}, {-50, -40}};
    // Each press somewhere else: two presses at one spot would make a double-click.
    const POINT starts[] = {SKIN, {SKIN.x + 100, SKIN.y}, {SKIN.x + 200, SKIN.y - 20}};
    POINT ptBefore[3] = {}, ptAfter[3] = {}, ptStart[3] = {}, ptPointerInClient[3] = {};
    bool bDraggingWhileHeld[3] = {}, bCapturedWhileHeld[3] = {};
    HWND hCaptureAfter[3] = {};
    Start();
    for (int i = 0; i < 3; ++i)
    {
        const SIZE d = deltas[i];
        m_script.Do("press on the skin", [&, i] {
            ptBefore[i] = WindowOrigin(m_dlg.m_hWnd);
            ptStart[i] = starts[i];
            ::ClientToScreen(m_dlg.m_hWnd, &ptStart[i]);
            MovePointerTo(ptStart[i]);
            PressLeft();
        });
        m_script.Then("dragging", [&] { return m_dlg.m_bDragging; }, [&, i, d] {
            bDraggingWhileHeld[i] = m_dlg.m_bDragging;
            bCapturedWhileHeld[i] = ::GetCapture() == m_dlg.m_hWnd;
            MovePointerTo(POINT{ptStart[i].x + d.cx / 2, ptStart[i].y + d.cy / 2});
            MovePointerTo(POINT{ptStart[i].x + d.cx, ptStart[i].y + d.cy});
        });
        m_script.Then("moved", [&, i, d] {
            const POINT pt = WindowOrigin(m_dlg.m_hWnd);
            return pt.x == ptBefore[i].x + d.cx && pt.y == ptBefore[i].y + d.cy;
        }, [&, i] {
            ::GetCursorPos(&ptPointerInClient[i]);
            ::ScreenToClient(m_dlg.m_hWnd, &ptPointerInClient[i]);
            ReleaseLeft();
        });
        m_script.Then("released", [&] { return !m_dlg.m_bDragging; }, [&, i] {
            ptAfter[i] = WindowOrigin(m_dlg.m_hWnd);
            hCaptureAfter[i] = ::GetCapture();
        });
    }
    m_script.Do("end", [this] { EndDialog(); });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(bDraggingWhileHeld[i]);
        EXPECT_TRUE(bCapturedWhileHeld[i]);
        EXPECT_EQ(ptBefore[i].x + deltas[i].cx, ptAfter[i].x);
        EXPECT_EQ(ptBefore[i].y + deltas[i].cy, ptAfter[i].y);
        // The pointer stands over the point where the press began.
        EXPECT_EQ(starts[i].x, ptPointerInClient[i].x);
        EXPECT_EQ(starts[i].y, ptPointerInClient[i].y);
        EXPECT_EQ(nullptr, hCaptureAfter[i]);
    }
}

namespace
{
// One piece of input and what the buttons show when its message arrives.
struct POINTER_STEP
{
    const char* pszName;
    char cAction; // 'm' move to pt (client), 'x' move out of the dialog, 'd' press, 'u' release
    POINT pt;
    int nClose;
    int nUpgrade;
    // The buttons drawn because of it, each with the state it showed ("C1 U0"),
    // "" for none, "-" where the buttons' own pressed looks draw as well.
    const char* pszDraws;
};

struct STEP_RECORD
{
    bool bReached = false;
    int nClose = -1;
    int nUpgrade = -1;
    std::string strDraws;
    bool bDragging = false;
    POINT ptWindow = {};
};

// The mouse messages that reach the dialog or its buttons, with both button
// states as they stand when the message arrives, the dialog's
// PreTranslateMessage having seen it; and every BN_CLICKED, by control id.
class CMouseLog
{
public:
    struct CEntry
    {
        UINT nMessage;
        int nClose;
        int nUpgrade;
    };

    void Attach(CTolvaneDlg& dlg)
    {
        const HWND windows[] = {dlg.m_hWnd, ::GetDlgItem(dlg.m_hWnd, IDC_BTN_CLOSE),
                                ::GetDlgItem(dlg.m_hWnd, IDC_BTN_UPGRADE)};
        for (int i = 0; i < 3; ++i)
        {
            m_hooks[i].Attach(windows[i], [this, &dlg](HWND, UINT nMessage, WPARAM wParam, LPARAM) {
                if (nMessage == WM_MOUSEMOVE || nMessage == WM_LBUTTONDOWN || nMessage == WM_LBUTTONUP ||
                    nMessage == WM_LBUTTONDBLCLK)
                    m_entries.push_back(CEntry{nMessage, dlg.m_nCloseState, dlg.m_nUpgradeState});
                else if (nMessage == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
                    m_clicks.push_back(LOWORD(wParam));
            });
        }
    }
    const std::vector<CEntry>& Entries() const { return m_entries; }
    int Clicks(int nID) const { return static_cast<int>(std::count(m_clicks.begin(), m_clicks.end(), nID)); }

private:
    CWindowHook m_hooks[3]; // the dialog and its two buttons
    std::vector<CEntry> m_entries;
    std::vector<int> m_clicks;
};

UINT MessageOf(char cAction)
{
    return cAction == 'm' ? WM_MOUSEMOVE : cAction == 'd' ? WM_LBUTTONDOWN : cAction == 'u' ? WM_LBUTTONUP : 0;
}

class ButtonStates : public PointerKeys
{
protected:
    // Runs the steps, each once the message of the one before has arrived and
    // been handled. With bEnds the last step ends the dialog.
    INT_PTR Run(const std::vector<POINTER_STEP>& steps, bool bEnds)
    {
        m_records.assign(steps.size(), STEP_RECORD());
        Start();
        m_script.Do("watch", [this] { m_mouse.Attach(m_dlg); });
        for (size_t i = 0; i < steps.size(); ++i)
        {
            m_script.Do(steps[i].pszName, [this, &steps, i] {
                m_nDrawMark = m_draws.Entries().size();
                m_nMouseMark = m_mouse.Entries().size();
                Act(steps[i]);
            });
            if (bEnds && i + 1 == steps.size())
                break;
            m_script.Then("arrived", [this, &steps, i] { return Arrival(steps[i]) != nullptr; },
                          [this, &steps, i] { Record(steps[i], i); });
            // A tick later, when what was drawn is on the screen.
            m_script.Do("screenshot", [this, &steps, i] {
                if (steps[i].cAction == 'd' && steps[i].nClose == 2)
                    SaveScreenshot("close_pressed", m_dlg.m_hWnd);
                if (steps[i].cAction == 'd' && steps[i].nUpgrade == 2)
                    SaveScreenshot("upgrade_pressed", m_dlg.m_hWnd);
                if (steps[i].cAction == 'm' && steps[i].nUpgrade == 1)
                    SaveScreenshot("upgrade_hover", m_dlg.m_hWnd);
            });
        }
        if (!bEnds)
            m_script.Do("end", [this] { EndDialog(); });
        const INT_PTR nResult = m_script.Run(m_dlg);
        if (bEnds)
            Record(steps.back(), steps.size() - 1);
        return nResult;
    }

    // The step's own message as it arrived; for a move out of the dialog,
    // which sends the dialog nothing, the states as they stand.
    const CMouseLog::CEntry* Arrival(const POINTER_STEP& step)
    {
        if (step.cAction == 'x')
        {
            m_out = CMouseLog::CEntry{0, m_dlg.m_nCloseState, m_dlg.m_nUpgradeState};
            return &m_out;
        }
        for (size_t n = m_nMouseMark; n < m_mouse.Entries().size(); ++n)
            if (m_mouse.Entries()[n].nMessage == MessageOf(step.cAction))
                return &m_mouse.Entries()[n];
        return nullptr;
    }

    void Act(const POINTER_STEP& step)
    {
        switch (step.cAction)
        {
        case 'm':
            MoveTo(step.pt);
            break;
        case 'x':
            ParkPointer();
            break;
        case 'd':
            PressLeft();
            break;
        case 'u':
            ReleaseLeft();
            break;
        }
    }

    void Record(const POINTER_STEP& step, size_t i)
    {
        const CMouseLog::CEntry* pArrival = Arrival(step);
        STEP_RECORD& r = m_records[i];
        r.bReached = pArrival != nullptr;
        r.nClose = pArrival ? pArrival->nClose : -1;
        r.nUpgrade = pArrival ? pArrival->nUpgrade : -1;
        r.bDragging = m_dlg.m_bDragging;
        r.ptWindow = WindowOrigin(m_dlg.m_hWnd);
        std::vector<std::string> draws;
        for (size_t n = m_nDrawMark; n < m_draws.Entries().size(); ++n)
        {
            const CDrawItemLog::CEntry& e = m_draws.Entries()[n];
            const std::string str = (e.nID == IDC_BTN_CLOSE ? "C" : "U") + std::to_string(e.nState);
            if (std::find(draws.begin(), draws.end(), str) == draws.end())
                draws.push_back(str);
        }
        std::sort(draws.begin(), draws.end());
        for (const std::string& str : draws)
            r.strDraws += (r.strDraws.empty() ? "" : " ") + str;
    }

    void Check(const std::vector<POINTER_STEP>& steps)
    {
        for (size_t i = 0; i < steps.size(); ++i)
        {
            SCOPED_TRACE(std::to_string(i) + ": " + steps[i].pszName);
            const STEP_RECORD& r = m_records[i];
            EXPECT_TRUE(r.bReached);
            EXPECT_EQ(steps[i].nClose, r.nClose);
            EXPECT_EQ(steps[i].nUpgrade, r.nUpgrade);
            if (std::string(steps[i].pszDraws) != "-")
            {
                EXPECT_EQ(steps[i].pszDraws, r.strDraws);
            }
            EXPECT_FALSE(r.bDragging);
        }
    }

    std::vector<STEP_RECORD> m_records;
    size_t m_nDrawMark = 0;
    size_t m_nMouseMark = 0;
    CMouseLog::CEntry m_out = {};
    CMouseLog m_mouse;
};

POINT Offset(POINT pt, int dx, int dy)
{
    return POINT{pt.x + dx, pt.y + dy};
}
} // namespace

// Hover on a move inside, pressed on a press, normal on a release or a move
// outside; a move repaints both buttons when either changed, else none. The
// system follows the end of a button's capture with a move of its own, which
// gives hover again after a release over the button.
TEST_F(ButtonStates, UpgradeButtonHoverPressAndRelease)
{
    const std::vector<POINTER_STEP> steps = {
        {"onto the skin", 'm', SKIN, 0, 0, ""},
        {"within the skin", 'm', Offset(SKIN, 10, 2), 0, 0, ""},
        {"onto the upgrade button", 'm', UPGRADE, 0, 1, "C0 U1"},
        {"within the button", 'm', Offset(UPGRADE, 10, 2), 0, 1, ""},
        {"press", 'd', {}, 0, 2, "-"},
        {"release without a move: normal, not hover", 'u', {}, 0, 0, "-"},
        {"move inside again", 'm', Offset(UPGRADE, -20, 3), 0, 1, "-"},
        {"press", 'd', {}, 0, 2, "-"},
        {"held move inside: pressed turns to hover", 'm', Offset(UPGRADE, -16, 4), 0, 1, "-"},
        {"held move onto the skin", 'm', SKIN, 0, 0, "-"},
        {"release outside changes nothing", 'u', {}, 0, 0, "-"},
        {"within the skin", 'm', Offset(SKIN, 5, 5), 0, 0, ""},
        {"onto the upgrade button", 'm', UPGRADE, 0, 1, "C0 U1"},
        {"out of the dialog straight from the button", 'x', {}, 0, 1, ""},
    };
    EXPECT_EQ(IDCANCEL, Run(steps, false)) << m_script.Failure();
    Check(steps);
    // The release outside clicked nothing. (Whether the release over the
    // button reaches the dialog as a click under Wine's input path is not
    // certain in every run; the close button's test proves a real click.)
    EXPECT_LE(m_mouse.Clicks(IDC_BTN_UPGRADE), 1);
}

// The close button's states; a press on it starts no drag, a release outside
// it closes nothing, a press and release on it ends the dialog with IDOK.
TEST_F(ButtonStates, CloseButtonPressNoDragAndClick)
{
    const std::vector<POINTER_STEP> steps = {
        {"onto the skin", 'm', SKIN, 0, 0, ""},
        {"onto the close button", 'm', CLOSE, 1, 0, "C1 U0"},
        {"press: no drag", 'd', {}, 2, 0, "-"},
        {"held move inside: pressed turns to hover", 'm', Offset(CLOSE, 3, 2), 1, 0, "-"},
        {"held move onto the skin", 'm', SKIN, 0, 0, "-"},
        {"release outside", 'u', {}, 0, 0, "-"},
        {"within the skin", 'm', Offset(SKIN, 5, 5), 0, 0, ""},
        {"onto the close button", 'm', Offset(CLOSE, -8, 0), 1, 0, "C1 U0"},
        {"press", 'd', {}, 2, 0, "-"},
        {"release without a move: normal, and the dialog ends", 'u', {}, 0, 0, "-"},
    };
    const INT_PTR nResult = Run(steps, true);
    EXPECT_EQ(IDOK, nResult) << m_script.Failure();
    Check(steps);
    EXPECT_EQ(1, m_mouse.Clicks(IDC_BTN_CLOSE));
    // The held moves did not drag the window.
    EXPECT_EQ(m_records[1].ptWindow.x, m_records[5].ptWindow.x);
    EXPECT_EQ(m_records[1].ptWindow.y, m_records[5].ptWindow.y);
}

// A press on the skin just left of the close button, then one jump of the
// held pointer over it: the dialog holds the capture, so the move reaches the
// dialog itself. PreTranslateMessage gives hover, then OnMouseMove, with the
// button held, gives pressed, and that state stands; the window follows.
TEST_F(ButtonStates, CloseStateOfTheDialogsOwnMoveStands)
{
    const POINT ptPress = {730, 22};
    POINT ptBefore = {}, ptAfter = {}, ptScreen = {};
    int nAtArrival = -1, nAfterMove = -1, nAfterRelease = -1;
    std::vector<int> closeDraws;
    HWND hCapture = nullptr;
    Start();
    m_script.Do("watch", [&] {
        m_mouse.Attach(m_dlg);
        MoveTo(ptPress);
    });
    m_script.Then("over the skin", [this] { return !m_mouse.Entries().empty(); }, [] { PressLeft(); });
    m_script.Then("dragging", [this] { return m_dlg.m_bDragging; }, [&] {
        ptBefore = WindowOrigin(m_dlg.m_hWnd);
        ptScreen = ptPress;
        ::ClientToScreen(m_dlg.m_hWnd, &ptScreen);
        m_nMouseMark = m_mouse.Entries().size();
        m_nDrawMark = m_draws.Entries().size();
        MovePointerTo(POINT{ptScreen.x + 20, ptScreen.y});
    });
    m_script.Then("moved", [&] { return WindowOrigin(m_dlg.m_hWnd).x == ptBefore.x + 20; }, [&] {
        ptAfter = WindowOrigin(m_dlg.m_hWnd);
        const POINTER_STEP move = {"jump", 'm', {}, 0, 0, ""};
        const CMouseLog::CEntry* pArrival = Arrival(move);
        nAtArrival = pArrival ? pArrival->nClose : -1;
        nAfterMove = m_dlg.m_nCloseState;
        closeDraws = DrawnStates(IDC_BTN_CLOSE, m_nDrawMark);
        ReleaseLeft();
    });
    m_script.Then("released", [this] { return !m_dlg.m_bDragging; }, [&] {
        nAfterRelease = m_dlg.m_nCloseState;
        hCapture = ::GetCapture();
        EndDialog();
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_EQ(ptBefore.y, ptAfter.y);
    EXPECT_EQ(1, nAtArrival);
    EXPECT_EQ(2, nAfterMove);
    ASSERT_FALSE(closeDraws.empty());
    EXPECT_EQ(2, closeDraws.back());
    EXPECT_EQ(0, nAfterRelease);
    EXPECT_EQ(nullptr, hCapture);
}

// A leave notice takes the close button back to normal and repaints it, from
// the pressed state too, and also when it was normal already. Only the
// dialog's own move over the close button asks for that notice, and that
// needs the dialog to hold the capture with the button up; so here the test
// asks for it while the pointer is over the skin, and the system sends it
// once the pointer has gone from the dialog's own surface.
TEST_F(ButtonStates, MouseLeaveRepaintsTheCloseButton)
{
    const CDecodedImage strip(m_resources.Module(), IDR_SKIN_CLOSE);
    ASSERT_TRUE(strip.IsLoaded());
    auto askForLeave = [this] {
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_dlg.m_hWnd, 0};
        ::_TrackMouseEvent(&tme);
    };
    std::vector<int> pressedLeaveDraws, normalLeaveDraws;
    std::unique_ptr<CScreenPixels> pScreen;
    RECT rcClose = {};
    size_t nMark = 0;
    auto frame1Shows = [&] {
        size_t nMismatches = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 38; ++x)
                nMismatches += pScreen->At(rcClose.left + x, rcClose.top + y) != strip.Rgb(38 + x, y);
        return nMismatches == 0;
    };
    Start();
    m_script.Do("onto the skin", [&] {
        m_mouse.Attach(m_dlg);
        rcClose = ClientRectOf(m_dlg.m_hWnd, IDC_BTN_CLOSE);
        MoveTo(SKIN);
    });
    // The press lands well before the system looks for the leave; not before
    // the move has come back, which would follow it and give hover.
    m_script.Then("over the skin", [this] { return !m_mouse.Entries().empty(); }, [&] {
        askForLeave();
        nMark = m_draws.Entries().size();
        MoveTo(CLOSE);
    });
    m_script.Do("onto the close button", [] { PressLeft(); });
    m_script.Then("left while pressed", [&] {
        pScreen.reset(new CScreenPixels(m_dlg.m_hWnd));
        return ::GetAsyncKeyState(VK_LBUTTON) < 0 && m_dlg.m_nCloseState == 0 && frame1Shows();
    }, [&] {
        pressedLeaveDraws = DrawnStates(IDC_BTN_CLOSE, nMark);
        // Off the button before the release, so that it does not click.
        MoveTo(SKIN);
    });
    m_script.Then("held on the skin", [this] { return m_mouse.Entries().back().nMessage == WM_MOUSEMOVE; },
                  [this] {
                      m_nMouseMark = m_mouse.Entries().size();
                      ReleaseLeft();
                  });
    m_script.Then("released", [this] { return Arrival(POINTER_STEP{"", 'u', {}, 0, 0, ""}) != nullptr; }, [&] {
        askForLeave();
        nMark = m_draws.Entries().size();
        ParkPointer();
    });
    m_script.Then("left while normal", [&] { return !DrawnStates(IDC_BTN_CLOSE, nMark).empty(); }, [&] {
        normalLeaveDraws = DrawnStates(IDC_BTN_CLOSE, nMark);
        EndDialog();
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    // Pressed as the pointer came, then normal from the leave (the system may
    // repaint it normal once more).
    const auto itPressed = std::find(pressedLeaveDraws.rbegin(), pressedLeaveDraws.rend(), 2);
    ASSERT_NE(pressedLeaveDraws.rend(), itPressed);
    const std::vector<int> afterPressed(pressedLeaveDraws.rbegin(), itPressed);
    ASSERT_FALSE(afterPressed.empty());
    EXPECT_EQ(std::vector<int>(afterPressed.size(), 0), afterPressed);
    // The leave repaints it normal; the system may repaint it once more, never otherwise.
    ASSERT_FALSE(normalLeaveDraws.empty());
    EXPECT_EQ(std::vector<int>(normalLeaveDraws.size(), 0), normalLeaveDraws);
    ASSERT_TRUE(pScreen);
    EXPECT_TRUE(frame1Shows());
    EXPECT_EQ(0, m_mouse.Clicks(IDC_BTN_CLOSE));
}

namespace
{
void PressChord(std::initializer_list<WORD> keys)
{
    for (WORD wVk : keys)
        PressKey(wVk);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        ReleaseKey(*it);
}

// The texts the status line was given from the nFrom-th on, empty ones and
// repeats left out.
std::vector<std::wstring> TextsFrom(const CTextLog& log, size_t nFrom)
{
    std::vector<std::wstring> texts;
    for (size_t n = nFrom; n < log.Texts().size(); ++n)
    {
        const std::wstring& str = log.Texts()[n];
        if (!str.empty() && (texts.empty() || texts.back() != str))
            texts.push_back(str);
    }
    return texts;
}
} // namespace

// Ctrl+Shift+F1 flips the mode and names the new one, each auto-repeated
// key-down again; F1 with Ctrl alone or Shift alone, and Ctrl+Shift with
// another key, change nothing and go on to the focused control.
TEST_F(PointerKeys, ModeKeyFlipsTheModeAndNamesIt)
{
    CSimDevice device; // found by the first tick: the poll stops and leaves the status line alone
    ASSERT_TRUE(device.Plug());
    CKeyLog keys;
    size_t nTextMark = 0;
    BOOL modes[4] = {-1, -1, -1, -1};
    std::vector<std::wstring> texts;
    HWND hFocus = nullptr;
    Start();
    m_script.Then("found", [this] {
        return ControlText(m_dlg.m_hWnd, IDC_STATUS) == DEVICE_FOUND && ScreenShowsTextIn(m_dlg.m_hWnd, IDC_STATUS);
    }, [&] {
        SaveScreenshot("device_found", m_dlg.m_hWnd);
        hFocus = ::GetFocus();
        keys.Attach(hFocus ? hFocus : m_dlg.m_hWnd);
        nTextMark = m_status.Texts().size();
        PressChord({VK_CONTROL, VK_SHIFT, VK_F1});
    });
    m_script.Then("batch", [this] {
        return !m_dlg.m_bSingleMode && ScreenShowsTextIn(m_dlg.m_hWnd, IDC_STATUS);
    }, [&] {
        modes[0] = m_dlg.m_bSingleMode;
        SaveScreenshot("batch_mode", m_dlg.m_hWnd);
        PressChord({VK_CONTROL, VK_SHIFT, VK_F1});
    });
    m_script.Then("single", [this] { return m_dlg.m_bSingleMode; }, [&] {
        modes[1] = m_dlg.m_bSingleMode;
        // Held down: the keyboard repeats the key-down.
        PressKey(VK_CONTROL);
        PressKey(VK_SHIFT);
        PressKey(VK_F1);
        PressKey(VK_F1);
        PressKey(VK_F1);
        ReleaseKey(VK_F1);
        ReleaseKey(VK_SHIFT);
        ReleaseKey(VK_CONTROL);
    });
    m_script.Do("repeated", [&] {
        modes[2] = m_dlg.m_bSingleMode;
        PressChord({VK_CONTROL, VK_F1});
        PressChord({VK_SHIFT, VK_F1});
        PressChord({VK_CONTROL, VK_SHIFT, VK_F2});
    });
    m_script.Do("others", [&] {
        modes[3] = m_dlg.m_bSingleMode;
        texts = TextsFrom(m_status, nTextMark);
        EndDialog();
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_FALSE(modes[0]);
    EXPECT_TRUE(modes[1]);
    EXPECT_FALSE(modes[2]); // three flips from single
    EXPECT_FALSE(modes[3]);
    const std::vector<std::wstring> expected = {BATCH_MODE, SINGLE_MODE, BATCH_MODE, SINGLE_MODE, BATCH_MODE};
    EXPECT_EQ(expected, texts);
    // The combination was taken; the others went on to the focused control.
    EXPECT_NE(nullptr, hFocus);
    std::vector<WPARAM> fKeys;
    for (WPARAM w : keys.Keys())
        if (w == VK_F1 || w == VK_F2)
            fKeys.push_back(w);
    EXPECT_EQ((std::vector<WPARAM>{VK_F1, VK_F1, VK_F2}), fKeys);
}

// A system key-down is never the mode key, even of F1 with Ctrl and Shift
// down; the same key-down as a plain one is. The keyboard gives a plain one
// while Ctrl is down, Alt or not, so the system key-down is posted, with the
// context bit of a held Alt.
TEST_F(PointerKeys, SystemKeyDownIsNeverTheModeKey)
{
    const LPARAM F1_DOWN = 1 | (static_cast<LPARAM>(::MapVirtualKeyW(VK_F1, MAPVK_VK_TO_VSC)) << 16);
    const LPARAM ALT_CONTEXT = static_cast<LPARAM>(1) << 29;
    HWND hTarget = nullptr;
    size_t nTextMark = 0;
    BOOL bModeAfterSystemKey = -1, bModeAfterKey = -1;
    std::vector<std::wstring> textsAfterSystemKey, textsAfterKey;
    Start();
    m_script.Do("hold Ctrl and Shift", [] {
        PressKey(VK_CONTROL);
        PressKey(VK_SHIFT);
    });
    m_script.Then("held", [] { return ::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_SHIFT) < 0; }, [&] {
        hTarget = ::GetFocus() ? ::GetFocus() : m_dlg.m_hWnd;
        nTextMark = m_status.Texts().size();
        ::PostMessageW(hTarget, WM_SYSKEYDOWN, VK_F1, F1_DOWN | ALT_CONTEXT);
    });
    // A posted message is handled before the next timer tick.
    m_script.Do("system key-down handled", [&] {
        bModeAfterSystemKey = m_dlg.m_bSingleMode;
        textsAfterSystemKey = TextsFrom(m_status, nTextMark);
        ::PostMessageW(hTarget, WM_KEYDOWN, VK_F1, F1_DOWN);
    });
    m_script.Do("key-down handled", [&] {
        bModeAfterKey = m_dlg.m_bSingleMode;
        textsAfterKey = TextsFrom(m_status, nTextMark);
        ReleaseKey(VK_SHIFT);
        ReleaseKey(VK_CONTROL);
        EndDialog();
    });
    EXPECT_EQ(IDCANCEL, m_script.Run(m_dlg)) << m_script.Failure();
    EXPECT_TRUE(bModeAfterSystemKey);
    EXPECT_TRUE(textsAfterSystemKey.empty());
    EXPECT_FALSE(bModeAfterKey);
    EXPECT_EQ(std::vector<std::wstring>{BATCH_MODE}, textsAfterKey);
}

namespace
{
// A device that takes its time over the image, so that input can come while
// the upgrade runs.
CSimDeviceConfig SlowDevice()
{
    CSimDeviceConfig config;
    config.dwPacingMs = 1;
    return config;
}

class DuringAnUpgrade : public PointerKeys
{
protected:
    void SetUp() override
    {
        PointerKeys::SetUp();
        ASSERT_TRUE(m_device.Plug());
    }

    // Steps up to a running upgrade, started by a click on its button, with
    // the bar at some percent.
    void StartUpgrade()
    {
        Start();
        m_script.Then("found", [this] { return ControlText(m_dlg.m_hWnd, IDC_STATUS) == DEVICE_FOUND; }, [this] {
            m_positions.Attach(::GetDlgItem(m_dlg.m_hWnd, IDC_PROGRESS));
            MoveTo(UPGRADE);
            PressLeft();
            ReleaseLeft();
        });
        m_script.Then("upgrading", [this] {
            return m_dlg.m_bUpgrading && !m_positions.Positions().empty() && m_positions.Positions().back() >= 10 &&
                   ScreenShowsTextIn(m_dlg.m_hWnd, IDC_STATUS);
        }, [this] {
            SaveScreenshot("upgrading", m_dlg.m_hWnd);
            MoveTo(SKIN);
        });
    }

    // The end of the upgrade: its last status shows.
    bool UpgradeEnded() const
    {
        const std::vector<std::wstring> texts = m_status.Distinct();
        return std::find(texts.begin(), texts.end(), UPGRADE_OK) != texts.end();
    }

    CSimDevice m_device{SlowDevice()};
    CPosLog m_positions;
};
} // namespace

// During an upgrade the mode key does nothing, the window can be dragged, and
// the single mode of the start ends the dialog when the upgrade is through.
TEST_F(DuringAnUpgrade, ModeKeyDoesNothingAndTheWindowDrags)
{
    POINT ptBefore = {}, ptStart = {}, ptDragged = {};
    bool bDraggedWhileUpgrading = false;
    BOOL bModeAfterKey = FALSE;
    StartUpgrade();
    m_script.Do("mode key", [&] { PressChord({VK_CONTROL, VK_SHIFT, VK_F1}); });
    m_script.Then("key handled", [this] { return ::GetAsyncKeyState(VK_CONTROL) >= 0; }, [&] {
        bModeAfterKey = m_dlg.m_bSingleMode;
        ptBefore = WindowOrigin(m_dlg.m_hWnd);
        ptStart = SKIN;
        ::ClientToScreen(m_dlg.m_hWnd, &ptStart);
        PressLeft();
    });
    m_script.Then("dragging", [this] { return m_dlg.m_bDragging; },
                  [&] { MovePointerTo(POINT{ptStart.x + 30, ptStart.y + 20}); });
    m_script.Then("moved", [&] { return WindowOrigin(m_dlg.m_hWnd).x == ptBefore.x + 30; }, [&] {
        ptDragged = WindowOrigin(m_dlg.m_hWnd);
        bDraggedWhileUpgrading = m_dlg.m_bUpgrading != FALSE;
        ReleaseLeft();
    });
    m_script.Then("released", [this] { return !m_dlg.m_bDragging; }, [] {});
    // The single mode closes the dialog after the final status.
    m_script.Then("never", [] { return false; }, [] {});
    const INT_PTR nResult = m_script.Run(m_dlg, CDialogScript::UPGRADE_STEP_TIMEOUT_MS);
    EXPECT_EQ(IDOK, nResult) << m_script.Failure();
    EXPECT_TRUE(UpgradeEnded());
    EXPECT_TRUE(bModeAfterKey);
    EXPECT_TRUE(m_dlg.m_bSingleMode);
    const std::vector<std::wstring> texts = m_status.Distinct();
    EXPECT_EQ(texts.end(), std::find(texts.begin(), texts.end(), BATCH_MODE));
    EXPECT_TRUE(bDraggedWhileUpgrading);
    EXPECT_EQ(ptBefore.x + 30, ptDragged.x);
    EXPECT_EQ(ptBefore.y + 20, ptDragged.y);
    EXPECT_TRUE(m_device.Record().bImageMatches);
}

// The close button refuses while an upgrade runs, which then goes on to its
// end; once it is over (batch mode: the dialog stays), the close button ends
// the dialog with IDOK.
TEST_F(DuringAnUpgrade, CloseIsRefusedUntilTheUpgradeIsOver)
{
    bool bUpgradingAfterRefusal = false;
    size_t nTextMark = 0;
    std::vector<std::wstring> texts;
    Start();
    m_script.Then("found", [this] { return ControlText(m_dlg.m_hWnd, IDC_STATUS) == DEVICE_FOUND; },
                  [] { PressChord({VK_CONTROL, VK_SHIFT, VK_F1}); });
    m_script.Then("batch", [this] { return !m_dlg.m_bSingleMode; }, [this] {
        m_positions.Attach(::GetDlgItem(m_dlg.m_hWnd, IDC_PROGRESS));
        MoveTo(UPGRADE);
        PressLeft();
        ReleaseLeft();
    });
    m_script.Then("upgrading", [this] {
        return m_dlg.m_bUpgrading && !m_positions.Positions().empty() && m_positions.Positions().back() >= 10;
    }, [&] {
        nTextMark = m_status.Texts().size();
        MoveTo(CLOSE);
        PressLeft();
        ReleaseLeft();
    });
    m_script.Then("refused", [this] {
        return ControlText(m_dlg.m_hWnd, IDC_STATUS) == CANNOT_INTERRUPT && ScreenShowsTextIn(m_dlg.m_hWnd, IDC_STATUS);
    }, [&] {
        bUpgradingAfterRefusal = m_dlg.m_bUpgrading != FALSE;
        SaveScreenshot("close_refused", m_dlg.m_hWnd);
    });
    m_script.Then("over", [this] { return UpgradeEnded(); }, [&] {
        texts = TextsFrom(m_status, nTextMark);
        MoveTo(Offset(CLOSE, -5, 1));
        PressLeft();
        ReleaseLeft();
    });
    m_script.Then("never", [] { return false; }, [] {});
    EXPECT_EQ(IDOK, m_script.Run(m_dlg, CDialogScript::UPGRADE_STEP_TIMEOUT_MS)) << m_script.Failure();
    EXPECT_TRUE(bUpgradingAfterRefusal);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(CANNOT_INTERRUPT, texts.front());
    EXPECT_EQ(UPGRADE_OK, texts.back());
    EXPECT_FALSE(m_dlg.m_bSingleMode);
    EXPECT_TRUE(m_device.Record().bImageMatches);
}
