// Modal dialogs on real windows: the modal loop, EndDialog, message maps and data exchange.
#include "framework/Framework.h"
#include "framework/TempObjects.h"
#include "tests/framework/FrameworkTestIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{
// An id for a real SetTimer timer. The posted WM_TIMER messages use other ids (1, 7, 42), so the
// two kinds can be told apart.
const UINT_PTR REAL_TIMER_ID = 5;

class CProbeProgress : public CProgressCtrl
{
};

// A dialog whose handlers record what reached them; each test scripts it
// through the callbacks, which run inside the dialog's modal loop.
class CProbeDlg : public CDialog
{
public:
    // Defaults to the test template with no parent. Nested tests pass IDD_TEST_HIDDEN or an owner.
    explicit CProbeDlg(UINT nIDTemplate = IDD_TEST_DIALOG, CWnd* pParent = nullptr) : CDialog(nIDTemplate, pParent) {}

    std::function<void(CProbeDlg&)> m_onInit;
    std::function<void(CProbeDlg&)> m_onButton;
    std::function<void(CProbeDlg&, UINT_PTR)> m_onTimer;
    std::function<void(CProbeDlg&)> m_onKeyDown; // from the pre-translation
    // When TRUE, key-downs stop in PreTranslateMessage and never reach the dialog manager or any
    // window.
    BOOL m_bConsumeKeys = FALSE;

    // The record lists grow in call order, so tests compare whole sequences.
    std::vector<MSG> m_keyDowns;
    std::vector<UINT_PTR> m_timerIds;
    std::vector<BOOL> m_exchanges;
    // m_progress's handle after each DoDataExchange, which shows the binding survives the save
    // pass.
    std::vector<HWND> m_boundAfterExchange;
    int m_nFirst = 0;
    int m_nSecond = 0;
    bool m_bButtonReturned = false;
    // Copied from m_bButtonReturned when the window is destroyed: it tells whether OnButton had
    // finished by then.
    bool m_bReturnedBeforeDestroy = false;
    bool m_bDestroyed = false;
    CProbeProgress m_progress;

    BOOL OnInitDialog() override
    {
        // The base call runs the first, loading data exchange before the test's callback, so
        // m_progress is already bound inside m_onInit.
        CDialog::OnInitDialog();
        if (m_onInit)
            m_onInit(*this);
        return TRUE;
    }

    // Sees each key-down the loop takes for this dialog, including those aimed at child controls
    // such as the edit box.
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN)
        {
            m_keyDowns.push_back(*pMsg);
            if (m_onKeyDown)
                m_onKeyDown(*this);
            // Returning TRUE tells the loop the message is handled: it is neither translated nor
            // dispatched.
            if (m_bConsumeKeys)
                return TRUE;
        }
        return CDialog::PreTranslateMessage(pMsg);
    }

    // Posting rather than sending makes the command arrive through the modal loop, after the
    // current handler has returned.
    void PostCommand(UINT nID) { PostMessage(WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), 0); }
    HWND Item(int nID) { return ::GetDlgItem(m_hWnd, nID); }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        // Records FALSE for the loading pass at start and TRUE for the saving pass on OK; the
        // tests expect exactly these two.
        m_exchanges.push_back(pDX->m_bSaveAndValidate);
        DDX_Control(pDX, IDC_TEST_PROGRESS, m_progress);
        m_boundAfterExchange.push_back(m_progress.m_hWnd);
    }

    // Runs once the window is gone, so copying the flag here records whether the button handler
    // had returned first.
    void PostNcDestroy() override
    {
        m_bDestroyed = true;
        m_bReturnedBeforeDestroy = m_bButtonReturned;
    }

    void OnTimer(UINT_PTR nIDEvent)
    {
        m_timerIds.push_back(nIDEvent);
        if (m_onTimer)
            m_onTimer(*this, nIDEvent);
    }
    void OnFirst() { ++m_nFirst; }
    void OnSecond() { ++m_nSecond; }
    // The flag is set only after the callback returns, so it stays false when the callback throws.
    void OnButton()
    {
        if (m_onButton)
            m_onButton(*this);
        m_bButtonReturned = true;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeDlg, CDialog)
    ON_WM_TIMER()
    ON_COMMAND(ID_TEST_COMMAND, &CProbeDlg::OnFirst)
    ON_COMMAND(ID_TEST_COMMAND, &CProbeDlg::OnSecond)
    ON_BN_CLICKED(IDC_TEST_BUTTON, &CProbeDlg::OnButton)
END_MESSAGE_MAP()

// Handles what is pending, as a handler with its own message pump does.
void PumpUntil(const std::function<bool()>& done)
{
    // At most 500 rounds of draining the queue with 2 ms sleeps, which is about a second or more.
    // It stops early once done() holds.
    for (int i = 0; i < 500 && !done(); ++i)
    {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(2);
    }
}

class DialogTest : public testing::Test
{
protected:
    // Registers the common control classes once, so the templates' progress bars and other common
    // controls can be created.
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX init = {sizeof(init), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&init);
    }
};
} // namespace

TEST_F(DialogTest, KeyDownToChildReachesDialogBeforeTheDialogManager)
{
    struct
    {
        BOOL bConsume;
        INT_PTR nExpected;
    } cases[] = {{FALSE, IDCANCEL}, {TRUE, IDOK}};
    for (const auto& c : cases)
    {
        CProbeDlg dlg;
        dlg.m_bConsumeKeys = c.bConsume;
        HWND hEdit = nullptr;
        dlg.m_onInit = [&](CProbeDlg& d) {
            hEdit = d.Item(IDC_TEST_EDIT);
            // Esc reaches the dialog manager (IDCANCEL) only when not consumed.
            ::PostMessageW(hEdit, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            ::PostMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
        };
        EXPECT_EQ(c.nExpected, dlg.DoModal());
        // Exactly one key-down is seen, and its hwnd is the edit box, not the dialog.
        ASSERT_EQ(1u, dlg.m_keyDowns.size());
        EXPECT_EQ(hEdit, dlg.m_keyDowns[0].hwnd);
        EXPECT_EQ(static_cast<WPARAM>(VK_ESCAPE), dlg.m_keyDowns[0].wParam);
    }
}

TEST_F(DialogTest, EndDialogInsideAPumpingHandlerEndsAfterItReturns)
{
    // Three ways to end from inside a handler: calling EndDialog, posting a close system command,
    // or posting IDOK.
    struct
    {
        const char* pszName;
        std::function<void(CProbeDlg&)> end;
        INT_PTR nExpected;
    } cases[] = {
        {"EndDialog", [](CProbeDlg& d) { d.EndDialog(IDOK); }, IDOK},
        {"close command", [](CProbeDlg& d) { d.PostMessage(WM_SYSCOMMAND, SC_CLOSE); }, IDCANCEL},
        {"OnOK", [](CProbeDlg& d) { d.PostCommand(IDOK); }, IDOK},
    };
    for (const auto& c : cases)
    {
        CProbeDlg dlg;
        bool bAliveAfterPump = false;
        dlg.m_onInit = [](CProbeDlg& d) { d.PostCommand(IDC_TEST_BUTTON); };
        // The handler runs its own pump after asking to end. The dialog must keep running and stay
        // visible until the handler returns.
        dlg.m_onButton = [&](CProbeDlg& d) {
            c.end(d);
            // A timer message posted after the end request must still be handled by the nested
            // pump.
            d.PostMessage(WM_TIMER, 42);
            PumpUntil([&] { return !d.m_timerIds.empty(); });
            PumpUntil([] { return false; }); // a while longer, as an upgrade's waits do
            bAliveAfterPump = ::IsWindow(d.m_hWnd) && ::IsWindowVisible(d.m_hWnd);
        };
        EXPECT_EQ(c.nExpected, dlg.DoModal()) << c.pszName;
        // 42 appears exactly once: the nested pump handled it and nothing replayed it.
        EXPECT_EQ(std::vector<UINT_PTR>{42}, dlg.m_timerIds) << c.pszName;
        EXPECT_TRUE(bAliveAfterPump) << c.pszName;
        EXPECT_TRUE(dlg.m_bDestroyed) << c.pszName;
        // The window was destroyed only after OnButton had returned.
        EXPECT_TRUE(dlg.m_bReturnedBeforeDestroy) << c.pszName;
        // DoModal leaves the object detached from its destroyed window.
        EXPECT_EQ(nullptr, dlg.m_hWnd) << c.pszName;
    }
}

TEST_F(DialogTest, MapEntriesAndTheWindowsOwnProcedure)
{
    CProbeDlg dlg;
    LRESULT nPos = -1;
    wchar_t szText[32] = {};
    dlg.m_onInit = [&](CProbeDlg& d) {
        // The first of two entries for one command wins.
        d.SendMessage(WM_COMMAND, ID_TEST_COMMAND, 0);
        // Unmapped messages reach the dialog's and the bound control's own procedures.
        d.SetWindowText(L"Probe title");
        ::GetWindowTextW(d.m_hWnd, szText, 32);
        // SetPos and PBM_GETPOS both go through the progress bar's own procedure, which keeps the
        // position between them.
        d.m_progress.SetPos(40);
        nPos = d.m_progress.SendMessage(PBM_GETPOS);
        d.PostCommand(IDCANCEL);
    };
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ(1, dlg.m_nFirst);
    EXPECT_EQ(0, dlg.m_nSecond);
    EXPECT_STREQ(L"Probe title", szText);
    EXPECT_EQ(40, nPos);
}

TEST_F(DialogTest, TimerMessagesReachTheHandlerOncePerMessage)
{
    CProbeDlg dlg;
    dlg.m_onInit = [](CProbeDlg& d) {
        // Each posted timer message reaches OnTimer once, in posting order, even with repeated
        // ids, and all come ahead of the real timer's ticks.
        d.PostMessage(WM_TIMER, 1);
        d.PostMessage(WM_TIMER, 7);
        d.PostMessage(WM_TIMER, 1);
        d.SetTimer(REAL_TIMER_ID, 10, nullptr);
    };
    int nTicks = 0;
    dlg.m_onTimer = [&](CProbeDlg& d, UINT_PTR nID) {
        // The third real tick kills the timer and ends the dialog, which gives exactly three
        // REAL_TIMER_ID entries.
        if (nID == REAL_TIMER_ID && ++nTicks == 3)
        {
            d.KillTimer(REAL_TIMER_ID);
            d.EndDialog(IDOK);
        }
    };
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ((std::vector<UINT_PTR>{1, 7, 1, REAL_TIMER_ID, REAL_TIMER_ID, REAL_TIMER_ID}), dlg.m_timerIds);
}

TEST_F(DialogTest, DataExchangeBindsTheControlOnceAndKeepsIt)
{
    CProbeDlg dlg;
    HWND hControl = nullptr;
    CWnd* pAttached = nullptr;
    dlg.m_onInit = [&](CProbeDlg& d) {
        hControl = d.Item(IDC_TEST_PROGRESS);
        // The permanent lookup finds the member object, so DDX_Control attached m_progress itself
        // rather than a temporary wrapper.
        pAttached = CWnd::FromHandlePermanent(hControl);
        d.PostCommand(IDOK);
    };
    EXPECT_EQ(IDOK, dlg.DoModal());
    ASSERT_NE(nullptr, hControl);
    EXPECT_EQ(&dlg.m_progress, pAttached);
    EXPECT_EQ((std::vector<BOOL>{FALSE, TRUE}), dlg.m_exchanges);
    // The same handle after both passes: the save pass did not bind the control again.
    EXPECT_EQ((std::vector<HWND>{hControl, hControl}), dlg.m_boundAfterExchange);
    // Detached when the dialog's window went.
    EXPECT_EQ(nullptr, dlg.m_progress.m_hWnd);
}

TEST_F(DialogTest, NestedDialogDisablesItsOwnerWhileItRuns)
{
    // Making outer the main window lets the inner dialog, given no parent, take it as its owner.
    CWinApp app;
    CProbeDlg outer;
    app.m_pMainWnd = &outer;
    BOOL bOwnerEnabledInside = TRUE;
    HWND hOwnerInside = nullptr;
    HWND hOuter = nullptr;
    BOOL bOwnerEnabledAfter = FALSE;
    outer.m_onInit = [](CProbeDlg& d) { d.PostCommand(IDC_TEST_BUTTON); };
    outer.m_onButton = [&](CProbeDlg& d) {
        hOuter = d.m_hWnd;
        CProbeDlg inner(IDD_TEST_HIDDEN);
        inner.m_onInit = [&](CProbeDlg& i) {
            // Read inside the inner dialog's init, when the owner must already be disabled.
            bOwnerEnabledInside = ::IsWindowEnabled(d.m_hWnd);
            hOwnerInside = ::GetWindow(i.m_hWnd, GW_OWNER);
            i.PostCommand(IDOK);
        };
        EXPECT_EQ(IDOK, inner.DoModal());
        // Back in the outer handler after the inner DoModal, the owner must be enabled again.
        bOwnerEnabledAfter = ::IsWindowEnabled(d.m_hWnd);
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(IDCANCEL, outer.DoModal());
    EXPECT_FALSE(bOwnerEnabledInside);
    EXPECT_NE(nullptr, hOuter);
    EXPECT_EQ(hOuter, hOwnerInside);
    EXPECT_TRUE(bOwnerEnabledAfter);
    // The main-window pointer was cleared with the window.
    EXPECT_EQ(nullptr, app.m_pMainWnd);
}

namespace
{
// Sends the owner a message as each window of the thread is created: an owner
// busy receiving sent messages while a dialog is being made.
HHOOK s_hCreateHook = nullptr;
// Set only while the inner DoModal runs; the hook sends nothing while it is null.
HWND s_hBusyOwner = nullptr;
// Counts the sends so the test can confirm the hook fired at least once.
int s_nSentToOwner = 0;

LRESULT CALLBACK SendToOwnerOnCreate(int nCode, WPARAM wParam, LPARAM lParam)
{
    // HCBT_CREATEWND comes for each window the thread is about to create, including the inner
    // dialog and its controls.
    if (nCode == HCBT_CREATEWND && s_hBusyOwner)
    {
        ::SendMessageW(s_hBusyOwner, WM_APP, 0, 0);
        ++s_nSentToOwner;
    }
    return ::CallNextHookEx(s_hCreateHook, nCode, wParam, lParam);
}
} // namespace

TEST_F(DialogTest, DialogMadeWhileItsOwnerReceivesSentMessagesStillRuns)
{
    CProbeDlg outer;
    HWND hOuter = nullptr;
    HWND hInner = nullptr;
    HWND hInnerOwner = nullptr;
    CWnd* pInnerAttached = nullptr;
    const CWnd* pInnerObject = nullptr;
    INT_PTR nInnerResult = 0;
    bool bInnerDestroyed = false;
    outer.m_onInit = [](CProbeDlg& d) { d.PostCommand(IDC_TEST_BUTTON); };
    outer.m_onButton = [&](CProbeDlg& d) {
        hOuter = d.m_hWnd;
        // The owner is passed explicitly here, unlike in the main-window case above.
        CProbeDlg inner(IDD_TEST_HIDDEN, &d);
        pInnerObject = &inner;
        inner.m_onInit = [&](CProbeDlg& i) {
            hInner = i.m_hWnd;
            hInnerOwner = ::GetWindow(i.m_hWnd, GW_OWNER);
            pInnerAttached = CWnd::FromHandlePermanent(i.m_hWnd);
            i.PostCommand(IDOK);
        };
        s_nSentToOwner = 0;
        s_hBusyOwner = d.m_hWnd;
        // The hook is limited to this thread, so only this thread's window creations send to the
        // owner.
        s_hCreateHook = ::SetWindowsHookExW(WH_CBT, &SendToOwnerOnCreate, nullptr, ::GetCurrentThreadId());
        nInnerResult = inner.DoModal();
        ::UnhookWindowsHookEx(s_hCreateHook);
        // Cleared after unhooking, so s_hBusyOwner never names the outer dialog once its handler
        // has moved on.
        s_hBusyOwner = nullptr;
        bInnerDestroyed = inner.m_bDestroyed;
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(IDCANCEL, outer.DoModal());
    EXPECT_GT(s_nSentToOwner, 0);
    EXPECT_EQ(IDOK, nInnerResult);
    ASSERT_NE(nullptr, hInner);
    EXPECT_NE(hOuter, hInner);
    EXPECT_EQ(hOuter, hInnerOwner);
    // The inner window was attached to its own object even though sent messages arrived while it
    // was being created.
    EXPECT_EQ(pInnerObject, pInnerAttached);
    EXPECT_TRUE(bInnerDestroyed);
    EXPECT_FALSE(::IsWindow(hInner));
}

TEST_F(DialogTest, HiddenTemplateShowsWhenTheLoopFirstIdles)
{
    CProbeDlg dlg(IDD_TEST_HIDDEN);
    BOOL bVisibleAtInit = TRUE;
    BOOL bVisibleLater = FALSE;
    dlg.m_onInit = [&](CProbeDlg& d) {
        // The hidden template keeps the window invisible through OnInitDialog.
        bVisibleAtInit = d.IsWindowVisible();
        d.SetTimer(REAL_TIMER_ID, 20, nullptr);
    };
    // This runs from the loop after it has gone idle at least once, and by then the dialog must be
    // visible.
    dlg.m_onTimer = [&](CProbeDlg& d, UINT_PTR) {
        bVisibleLater = d.IsWindowVisible();
        d.KillTimer(REAL_TIMER_ID);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_FALSE(bVisibleAtInit);
    EXPECT_TRUE(bVisibleLater);
}

TEST_F(DialogTest, MissingTemplateReturnsMinusOne)
{
    CProbeDlg dlg(IDD_TEST_MISSING);
    // For a template that cannot be found, DoModal returns -1 without creating a window or running
    // any data exchange.
    EXPECT_EQ(-1, dlg.DoModal());
    EXPECT_EQ(nullptr, dlg.m_hWnd);
    EXPECT_TRUE(dlg.m_exchanges.empty());
}

namespace
{
// What code below a handler may throw: the framework's own exceptions, a
// standard out-of-memory, anything else.
const struct
{
    const char* pszName;
    // Each thrower is a lambda with no captures, so it converts to a plain function pointer.
    void (*pfnThrow)();
} HANDLER_THROWS[] = {
    {"CResourceException", [] { AfxThrowResourceException(); }},
    {"std::bad_alloc", [] { throw std::bad_alloc(); }},
    {"std::runtime_error", [] { throw std::runtime_error("probe"); }},
};

class CThrowingPaintWnd : public CWnd
{
public:
    explicit CThrowingPaintWnd(void (*pfnThrow)()) : m_pfnThrow(pfnThrow) {}

    int m_nPaints = 0;

protected:
    // Counts before throwing, so the test can tell the handler ran exactly once.
    void OnPaint()
    {
        ++m_nPaints;
        m_pfnThrow();
    }

    DECLARE_MESSAGE_MAP()

private:
    void (*m_pfnThrow)();
};

BEGIN_MESSAGE_MAP(CThrowingPaintWnd, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

HWND CreatePopup()
{
    // A visible top-level popup of the system STATIC class with no owner, for tests that need any
    // real window.
    return ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 120, 40, nullptr,
                             nullptr, nullptr, nullptr);
}
} // namespace

TEST_F(DialogTest, ExceptionInAHandlerStopsAtTheWindowProcedure)
{
    for (const auto& t : HANDLER_THROWS)
    {
        HWND hWnd = CreatePopup();
        ASSERT_NE(nullptr, hWnd);
        {
            CThrowingPaintWnd wnd(t.pfnThrow);
            // Routes the STATIC window's messages through CThrowingPaintWnd's message map.
            ASSERT_TRUE(wnd.SubclassWindow(hWnd));
            wnd.Invalidate();
            // UpdateWindow sends WM_PAINT directly, so the throw happens during this call and must
            // not escape it.
            wnd.UpdateWindow();
            EXPECT_EQ(1, wnd.m_nPaints) << t.pszName;
            // The failed paint was validated: no endless repaint.
            EXPECT_FALSE(::GetUpdateRect(hWnd, nullptr, FALSE)) << t.pszName;
            // Draining pending messages for about a second must not bring a second paint.
            PumpUntil([] { return false; });
            EXPECT_EQ(1, wnd.m_nPaints) << t.pszName;
        }
        // The subclassed window goes with its object.
        EXPECT_FALSE(::IsWindow(hWnd)) << t.pszName;
    }
}

TEST_F(DialogTest, ExceptionInAHandlerLeavesTheModalDialogRunning)
{
    for (const auto& t : HANDLER_THROWS)
    {
        CProbeDlg dlg;
        dlg.m_onInit = [](CProbeDlg& d) { d.PostCommand(IDC_TEST_BUTTON); };
        dlg.m_onButton = [&](CProbeDlg& d) {
            // Handled only if the loop runs on after the throw.
            d.PostCommand(IDOK);
            t.pfnThrow();
        };
        EXPECT_EQ(IDOK, dlg.DoModal()) << t.pszName;
        // The throw left OnButton before the flag was set.
        EXPECT_FALSE(dlg.m_bButtonReturned) << t.pszName;
        // The loop went on to handle IDOK, and OnOK ran the saving exchange after the throw.
        EXPECT_EQ((std::vector<BOOL>{FALSE, TRUE}), dlg.m_exchanges) << t.pszName;
        EXPECT_TRUE(dlg.m_bDestroyed) << t.pszName;
    }
}

// Pre-translation runs in the loop itself, outside any window procedure: a
// throw there stops at the loop, which goes on with the next message.
TEST_F(DialogTest, ExceptionInPreTranslateMessageLeavesTheLoopRunning)
{
    for (const auto& t : HANDLER_THROWS)
    {
        CProbeDlg dlg;
        dlg.m_onInit = [](CProbeDlg& d) { d.PostMessage(WM_KEYDOWN, VK_F5, 0); };
        dlg.m_onKeyDown = [&](CProbeDlg& d) {
            // Handled only if the loop runs on after the throw.
            d.PostCommand(IDOK);
            t.pfnThrow();
        };
        INT_PTR nResult = 0;
        // The throw must not come out of DoModal.
        EXPECT_NO_THROW(nResult = dlg.DoModal()) << t.pszName;
        EXPECT_EQ(IDOK, nResult) << t.pszName;
        EXPECT_EQ(1u, dlg.m_keyDowns.size()) << t.pszName;
        EXPECT_TRUE(dlg.m_bDestroyed) << t.pszName;
    }
}

namespace
{
// Records the keys and characters that reach its window procedure.
class CKeyProbeDlg : public CProbeDlg
{
public:
    std::vector<std::pair<UINT, WPARAM>> m_received; // WM_KEYDOWN or WM_CHAR, with its key or character
    std::function<void(CKeyProbeDlg&, UINT, WPARAM)> m_onReceived;

protected:
    // Sees messages as the window procedure gets them, which is after pre-translation and
    // TranslateMessage.
    LRESULT WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam) override
    {
        if (nMessage == WM_KEYDOWN || nMessage == WM_CHAR)
        {
            m_received.emplace_back(nMessage, wParam);
            if (m_onReceived)
                m_onReceived(*this, nMessage, wParam);
        }
        return CProbeDlg::WindowProc(nMessage, wParam, lParam);
    }
};

void PostKeyDown(HWND hWnd, WPARAM nKey)
{
    // Puts a repeat count of 1 and the key's scan code in lParam, so TranslateMessage can make a
    // WM_CHAR from the key-down.
    const UINT nScan = ::MapVirtualKeyW(static_cast<UINT>(nKey), MAPVK_VK_TO_VSC);
    ::PostMessageW(hWnd, WM_KEYDOWN, nKey, MAKELPARAM(1, nScan));
}
} // namespace

// A pre-translation that throws has consumed its message: the key is neither
// translated into a character nor handed to the window, while the next key
// is both.
TEST_F(DialogTest, MessageWhosePreTranslationThrowsIsNeitherTranslatedNorDispatched)
{
    for (const auto& t : HANDLER_THROWS)
    {
        CKeyProbeDlg dlg;
        dlg.m_onInit = [](CProbeDlg& d) {
            PostKeyDown(d.m_hWnd, 'A');
            PostKeyDown(d.m_hWnd, 'B');
        };
        dlg.m_onKeyDown = [&](CProbeDlg& d) {
            // Only A throws; B passes through pre-translation normally.
            if (d.m_keyDowns.back().wParam == 'A')
                t.pfnThrow();
        };
        // Posted after the character that the translation of B queued.
        dlg.m_onReceived = [](CKeyProbeDlg& d, UINT nMessage, WPARAM nKey) {
            if (nMessage == WM_KEYDOWN && nKey == 'B')
                d.PostCommand(IDOK);
        };
        INT_PTR nResult = 0;
        EXPECT_NO_THROW(nResult = dlg.DoModal()) << t.pszName;
        EXPECT_EQ(IDOK, nResult) << t.pszName;
        ASSERT_EQ(2u, dlg.m_keyDowns.size()) << t.pszName;
        EXPECT_EQ(static_cast<WPARAM>('A'), dlg.m_keyDowns[0].wParam) << t.pszName;
        // A leaves no trace in the window procedure. B arrives as its key-down, then as the
        // lower-case character its translation made.
        const std::vector<std::pair<UINT, WPARAM>> expected = {{WM_KEYDOWN, 'B'}, {WM_CHAR, 'b'}};
        EXPECT_EQ(expected, dlg.m_received) << t.pszName;
    }
}

TEST_F(DialogTest, OnInitDialogThatThrowsEndsTheDialogBeforeItsLoop)
{
    // An owner window lets the test check that the owner is enabled again after the failed start.
    HWND hOwner = CreatePopup();
    ASSERT_NE(nullptr, hOwner);
    for (const auto& t : HANDLER_THROWS)
    {
        // FromHandle gives a temporary wrapper, which is enough to pass hOwner as the parent.
        CProbeDlg dlg(IDD_TEST_DIALOG, CWnd::FromHandle(hOwner));
        HWND hDialog = nullptr;
        dlg.m_onInit = [&](CProbeDlg& d) {
            hDialog = d.m_hWnd;
            // Handled only if the dialog wrongly runs its loop after all.
            d.PostCommand(IDCANCEL);
            t.pfnThrow();
        };
        // A throw from OnInitDialog makes DoModal return -1, and the half-made window is
        // destroyed.
        EXPECT_EQ(-1, dlg.DoModal()) << t.pszName;
        ASSERT_NE(nullptr, hDialog) << t.pszName;
        EXPECT_FALSE(::IsWindow(hDialog)) << t.pszName;
        EXPECT_EQ(nullptr, dlg.m_hWnd) << t.pszName;
        EXPECT_TRUE(dlg.m_bDestroyed) << t.pszName;
        // The owner is enabled again even though the loop never started.
        EXPECT_TRUE(::IsWindowEnabled(hOwner)) << t.pszName;
    }
    ::DestroyWindow(hOwner);
}

namespace
{
// Feeds the pump one failed GetMessageW (-1), as a bad argument gives: the
// call leaves a timer message for the aimed window behind, which must never
// be dispatched. Later calls are GetMessageW's own.
class CGetMessageFailingOnce
{
public:
    // Swaps the pump's GetMessage function for the failing one and keeps the old function for the
    // destructor to restore.
    CGetMessageFailingOnce() { m_pfnOld = CMessagePump::SetGetMessage(&GetMessageOrFail); }
    ~CGetMessageFailingOnce()
    {
        CMessagePump::SetGetMessage(m_pfnOld);
        s_hTarget = nullptr;
        // The statics are reset, so the next instance starts unaimed with no failures counted.
        s_nFailures = 0;
    }
    CGetMessageFailingOnce(const CGetMessageFailingOnce&) = delete;
    CGetMessageFailingOnce& operator=(const CGetMessageFailingOnce&) = delete;

    static const UINT_PTR LEFTOVER_TIMER_ID = 99;

    void Aim(HWND hTarget) { s_hTarget = hTarget; }
    int Failures() const { return s_nFailures; }

private:
    static BOOL WINAPI GetMessageOrFail(LPMSG pMsg, HWND hWnd, UINT nFirst, UINT nLast)
    {
        // Until Aim is called, and after the single failure, calls go straight to GetMessageW.
        if (!s_hTarget || s_nFailures > 0)
            return ::GetMessageW(pMsg, hWnd, nFirst, nLast);
        ++s_nFailures;
        *pMsg = MSG{s_hTarget, WM_TIMER, LEFTOVER_TIMER_ID, 0, 0, {}};
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        // Returning -1 with a filled MSG checks that the loop reads the return value before it
        // dispatches anything.
        return -1;
    }

    static HWND s_hTarget;
    static int s_nFailures;
    CMessagePump::PFN_GETMESSAGE m_pfnOld;
};

HWND CGetMessageFailingOnce::s_hTarget = nullptr;
int CGetMessageFailingOnce::s_nFailures = 0;

class CTimerProbeWnd : public CWnd
{
public:
    std::vector<UINT_PTR> m_timerIds;

protected:
    void OnTimer(UINT_PTR nIDEvent) { m_timerIds.push_back(nIDEvent); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTimerProbeWnd, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

// Takes the quit a test left queued and handles whatever else is pending.
void SettleQueue()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message != WM_QUIT)
            ::DispatchMessageW(&msg);
    }
}
} // namespace

TEST_F(DialogTest, ApplicationLoopEndsWhenTheQueueCannotBeRead)
{
    CTimerProbeWnd probe;
    ASSERT_TRUE(probe.SubclassWindow(CreatePopup()));
    CWinThread thread;
    thread.m_pMainWnd = &probe;
    // Taken only by a loop that reads on past the failure, or never meets it.
    probe.PostMessage(WM_TIMER, 1);
    ::PostQuitMessage(7);
    {
        // Aimed after the posts, so the first read fails before the loop reaches the queued timer
        // message and the quit.
        CGetMessageFailingOnce failing;
        failing.Aim(probe.m_hWnd);
        // Run returns -1 for the failure, not the quit code 7 still waiting in the queue.
        EXPECT_EQ(-1, thread.Run());
        EXPECT_EQ(1, failing.Failures());
    }
    EXPECT_TRUE(probe.m_timerIds.empty());
    // Clears the timer message and the quit left queued, so later tests don't meet them.
    SettleQueue();
}

TEST_F(DialogTest, ModalLoopEndsWhenTheQueueCannotBeRead)
{
    CGetMessageFailingOnce failing;
    CProbeDlg dlg;
    dlg.m_onInit = [&](CProbeDlg& d) {
        // Aimed from inside init, so the modal loop's first read fails before it reaches the
        // posted timer message and IDOK.
        failing.Aim(d.m_hWnd);
        // Taken only by a loop that reads on past the failure, or never meets it.
        d.PostMessage(WM_TIMER, 1);
        d.PostCommand(IDOK);
    };
    // The failed read ends the modal loop with -1, and the dialog is still destroyed.
    EXPECT_EQ(-1, dlg.DoModal());
    EXPECT_EQ(1, failing.Failures());
    EXPECT_TRUE(dlg.m_timerIds.empty());
    EXPECT_TRUE(dlg.m_bDestroyed);
    SettleQueue();
}

TEST_F(DialogTest, TemporaryWrappersNeverDestroyWhatTheyWrap)
{
    HWND hWnd = CreatePopup();
    ASSERT_NE(nullptr, hWnd);
    // For a window with no permanent object, FromHandle makes a temporary one, and a second call
    // returns that same one.
    CWnd* pTemp = CWnd::FromHandle(hWnd);
    ASSERT_NE(nullptr, pTemp);
    EXPECT_EQ(pTemp, CWnd::FromHandle(hWnd));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
    EXPECT_EQ(hWnd, pTemp->m_hWnd);

    CBrush brush(RGB(1, 2, 3));
    CDC* pDC = pTemp->GetDC();
    ASSERT_NE(nullptr, pDC);
    // The brush that was selected before also comes back wrapped in a temporary object.
    CBrush* pOldBrush = pDC->SelectObject(&brush);
    ASSERT_NE(nullptr, pOldBrush);
    HGDIOBJ hOldBrush = pOldBrush->m_hObject;
    // Selecting the old brush back returns the test's brush, which shows the first selection took
    // effect.
    EXPECT_EQ(brush.m_hObject, pDC->SelectObject(pOldBrush)->m_hObject);
    pTemp->ReleaseDC(pDC);

    // Deleting the temporaries frees only the wrappers, so the window and the old brush both
    // survive.
    CTempObjects::DeleteAll();
    EXPECT_TRUE(::IsWindow(hWnd));
    // The stock brush that was selected before is still a live object.
    LOGBRUSH lb = {};
    EXPECT_NE(0, ::GetObjectW(hOldBrush, sizeof(lb), &lb));
    ::DestroyWindow(hWnd);
}
