/*
 * Binds window objects to their HWNDs through a window property and sends every message of a bound
 * window through AfxWndProc. AfxWndProc records the message for Default, calls the object's
 * WindowProc with exceptions stopped, and on WM_NCDESTROY unbinds the object before PostNcDestroy.
 * WindowProc tries OnWndMsg, then the saved window procedure or DefWindowProcW. Handles with no
 * bound object get temporary wrappers that last until the thread's loop goes idle.
 */
#include "Wnd.h"

#include "Gdi.h"
#include "ModuleState.h"
#include "TempObjects.h"

namespace
{
// Property that holds the bound object's pointer: set by AttachPermanent, read by
// FromHandlePermanent, removed by DetachPermanent.
const wchar_t OBJECT_PROP[] = L"TolvaneCWnd";

// The message being handled on this thread, for Default().
thread_local MSG t_msgCur = {};

// Saves the previous current message and restores it on leaving, so a message sent during
// another's handling doesn't leave Default replaying the wrong one.
class CCurrentMessage
{
public:
    CCurrentMessage(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) : m_saved(t_msgCur)
    {
        t_msgCur.hwnd = hWnd;
        t_msgCur.message = nMessage;
        t_msgCur.wParam = wParam;
        t_msgCur.lParam = lParam;
    }
    ~CCurrentMessage() { t_msgCur = m_saved; }
    CCurrentMessage(const CCurrentMessage&) = delete;
    CCurrentMessage& operator=(const CCurrentMessage&) = delete;

private:
    MSG m_saved;
};
} // namespace

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (!pWnd)
        return ::DefWindowProcW(hWnd, nMessage, wParam, lParam);

    CCurrentMessage current(hWnd, nMessage, wParam, lParam);
    LRESULT lResult = 0;
    // A paint that failed is validated so it is not asked for again at once.
    if (!AfxCallStoppingExceptions([&] { lResult = pWnd->WindowProc(nMessage, wParam, lParam); }) &&
        nMessage == WM_PAINT)
        ::ValidateRect(hWnd, nullptr);

    // Runs after WindowProc, so the object still handles WM_NCDESTROY itself; the slot, property
    // and old procedure are undone before PostNcDestroy, the last use of pWnd here.
    if (nMessage == WM_NCDESTROY)
    {
        AfxForgetMainWnd(pWnd);
        pWnd->DetachPermanent();
        pWnd->PostNcDestroy();
    }
    return lResult;
}

CWnd::CWnd() : m_hWnd(nullptr), m_pfnSuper(nullptr)
{
}

// Only a window still bound to this object is destroyed; a temporary wrapper leaves its handle
// alone.
CWnd::~CWnd()
{
    // Unhooked first, so the dying object sees none of the window's last messages.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
    {
        HWND hWnd = UnsubclassWindow();
        ::DestroyWindow(hWnd);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    return static_cast<CWnd*>(::GetPropW(hWnd, OBJECT_PROP));
}

// Repeated calls for one unbound handle return the same wrapper until idle cleanup, whose detach
// clears m_hWnd so the wrapper's destructor leaves the window alone.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (CWnd* pWnd = FromHandlePermanent(hWnd))
        return pWnd;
    return CTempObjects::Get<CWnd, HWND>(
        hWnd, [](CWnd& wnd, HWND h) { wnd.m_hWnd = h; }, [](CWnd& wnd) { wnd.m_hWnd = nullptr; });
}

void CWnd::AttachPermanent(HWND hWnd)
{
    m_hWnd = hWnd;
    ::SetPropW(hWnd, OBJECT_PROP, this);
}

void CWnd::DetachPermanent()
{
    if (!m_hWnd)
        return;
    // Puts the previous procedure back, so later messages no longer reach AfxWndProc.
    if (m_pfnSuper)
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    ::RemovePropW(m_hWnd, OBJECT_PROP);
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    // Refuses when this object is already bound, the handle is null or no window, or another
    // object owns the window.
    if (m_hWnd || !hWnd || !::IsWindow(hWnd) || FromHandlePermanent(hWnd))
        return FALSE;
    // Bound before the procedure is swapped, so the first message reaching AfxWndProc finds this
    // object.
    AttachPermanent(hWnd);
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    return pParent ? SubclassWindow(::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID))) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    HWND hWnd = m_hWnd;
    DetachPermanent();
    return hWnd;
}

BOOL CWnd::DestroyWindow()
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg)
{
    // Each bound window from the message's window upward gets a turn, and the stop window is
    // offered the message before the walk ends; without a match on the chain it runs until
    // GetParent gives null.
    for (HWND hWnd = pMsg->hwnd; hWnd; hWnd = ::GetParent(hWnd))
    {
        CWnd* pWnd = FromHandlePermanent(hWnd);
        if (pWnd && pWnd->PreTranslateMessage(pMsg))
            return TRUE;
        if (hWnd == hWndStop)
            break;
    }
    return FALSE;
}

LRESULT CWnd::Default()
{
    // Replays the message AfxWndProc recorded for this thread, so it only makes sense inside a
    // handler.
    return DefWindowProc(t_msgCur.message, t_msgCur.wParam, t_msgCur.lParam);
}

LRESULT CWnd::WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    LRESULT lResult = 0;
    if (!OnWndMsg(nMessage, wParam, lParam, &lResult))
        lResult = DefWindowProc(nMessage, wParam, lParam);
    return lResult;
}

BOOL CWnd::OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Commands go through command routing, not the message map; FALSE there lets the default
    // procedure see the message.
    if (nMessage == WM_COMMAND)
    {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 0;
        return TRUE;
    }
    // Every control-colour message goes to the one WM_CTLCOLOR entry.
    UINT nLookup = nMessage;
    // The entry still receives the original message number, so it can tell which control kind
    // asked.
    if (nMessage >= WM_CTLCOLORMSGBOX && nMessage <= WM_CTLCOLORSTATIC)
        nLookup = WM_CTLCOLOR;
    const AFX_MSGMAP_ENTRY* pEntry = FindMessageEntry(nLookup, 0, 0);
    if (!pEntry)
        return FALSE;
    *pResult = pEntry->pfnCall(this, nMessage, wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    UINT nCode = HIWORD(wParam);
    // An accelerator (code 1, no control) is a command like a menu item.
    if (nCode == 1 && lParam == 0)
        nCode = CN_COMMAND;
    // LOWORD is the command or control ID; a menu click arrives with code 0 and its item ID.
    return OnCmdMsg(LOWORD(wParam), static_cast<int>(nCode));
}

LRESULT CWnd::DefWindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper)
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, nMessage, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, nMessage, wParam, lParam);
}

void CWnd::PostNcDestroy()
{
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

int CWnd::GetDlgCtrlID() const
{
    return ::GetDlgCtrlID(m_hWnd);
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

void CWnd::SetWindowText(LPCWSTR pszText)
{
    ::SetWindowTextW(m_hWnd, pszText);
}

void CWnd::GetWindowText(CString& rString) const
{
    // The copied count, not the measured length, sets the final size, since the measured length
    // may exceed what is copied.
    const int nLength = ::GetWindowTextLengthW(m_hWnd);
    std::wstring text(static_cast<size_t>(nLength) + 1, L'\0');
    const int nCopied = ::GetWindowTextW(m_hWnd, &text[0], nLength + 1);
    text.resize(static_cast<size_t>(nCopied > 0 ? nCopied : 0));
    rString = text.c_str();
}

void CWnd::GetWindowRect(LPRECT pRect) const
{
    ::GetWindowRect(m_hWnd, pRect);
}

void CWnd::GetClientRect(LPRECT pRect) const
{
    ::GetClientRect(m_hWnd, pRect);
}

void CWnd::ScreenToClient(LPPOINT pPoint) const
{
    ::ScreenToClient(m_hWnd, pPoint);
}

// Converts the two corners as points; left, top and right, bottom lie one after the other in RECT.
void CWnd::ScreenToClient(LPRECT pRect) const
{
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&pRect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&pRect->right));
}

void CWnd::ClientToScreen(LPPOINT pPoint) const
{
    ::ClientToScreen(m_hWnd, pPoint);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
}

void CWnd::Invalidate(BOOL bErase)
{
    ::InvalidateRect(m_hWnd, nullptr, bErase);
}

void CWnd::InvalidateRect(LPCRECT pRect, BOOL bErase)
{
    ::InvalidateRect(m_hWnd, pRect, bErase);
}

void CWnd::UpdateWindow()
{
    ::UpdateWindow(m_hWnd);
}

BOOL CWnd::RedrawWindow(LPCRECT pRectUpdate, HRGN hRgnUpdate, UINT nFlags)
{
    return ::RedrawWindow(m_hWnd, pRectUpdate, hRgnUpdate, nFlags);
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    return ::ShowWindow(m_hWnd, nCmdShow);
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    return ::EnableWindow(m_hWnd, bEnable);
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const
{
    return ::IsWindowVisible(m_hWnd);
}

DWORD CWnd::GetStyle() const
{
    return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const
{
    return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
}

namespace
{
// Returns FALSE without writing when the bits already match. E.g. old 0x0F, remove 0x03, add 0x10
// gives 0x1C. With flags, the window is refreshed with position, size, order and activation kept.
BOOL ModifyLong(HWND hWnd, int nIndex, DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    const DWORD dwOld = static_cast<DWORD>(::GetWindowLongPtrW(hWnd, nIndex));
    const DWORD dwNew = (dwOld & ~dwRemove) | dwAdd;
    if (dwNew == dwOld)
        return FALSE;
    ::SetWindowLongPtrW(hWnd, nIndex, static_cast<LONG_PTR>(dwNew));
    if (nFlags)
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}
} // namespace

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyLong(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyLong(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

LRESULT CWnd::SendMessage(UINT nMessage, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(m_hWnd, nMessage, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT nMessage, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageW(m_hWnd, nMessage, wParam, lParam);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC pfnTimer)
{
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, pfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    return ::KillTimer(m_hWnd, nIDEvent);
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    // Wrapped temporarily, so the pointer lasts only until the loop next goes idle.
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert));
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

CFont* CWnd::GetFont() const
{
    return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
}

CDC* CWnd::GetDC()
{
    return CDC::FromHandle(::GetDC(m_hWnd));
}

int CWnd::ReleaseDC(CDC* pDC)
{
    // Returns 0 without calling the system for a null DC.
    return pDC ? ::ReleaseDC(m_hWnd, pDC->m_hDC) : 0;
}

CWnd* CWnd::SetCapture()
{
    // The window that had the capture before, or null when none did.
    return FromHandle(::SetCapture(m_hWnd));
}

// Each default handler replays the current message, giving the saved procedure's or the system's
// default behaviour.
void CWnd::OnPaint()
{
    Default();
}

void CWnd::OnTimer(UINT_PTR)
{
    Default();
}

void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}

BOOL CWnd::OnEraseBkgnd(CDC*)
{
    return static_cast<BOOL>(Default());
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT)
{
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT)
{
    Default();
}

void CWnd::OnMouseMove(UINT, CPoint)
{
    Default();
}

void CWnd::OnLButtonDown(UINT, CPoint)
{
    Default();
}

void CWnd::OnLButtonUp(UINT, CPoint)
{
    Default();
}

void CWnd::OnMouseLeave()
{
    Default();
}

HCURSOR CWnd::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(Default());
}

CMenu* CMenu::FromHandle(HMENU hMenu)
{
    // Same temporary scheme as windows, keyed by the menu type; a null menu gives null.
    return CTempObjects::Get<CMenu, HMENU>(
        hMenu, [](CMenu& menu, HMENU h) { menu.m_hMenu = h; }, [](CMenu& menu) { menu.m_hMenu = nullptr; });
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCWSTR pszNewItem)
{
    return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, pszNewItem);
}
