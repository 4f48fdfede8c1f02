#pragma once

#include "CmdTarget.h"
#include "String.h"
#include "Types.h"

#ifndef WM_CTLCOLOR
// The one message-map entry that takes every WM_CTLCOLOR... message.
#define WM_CTLCOLOR 0x0019
#endif

class CDC;
class CFont;
class CMenu;

// A window handle and the window calls made on it. A window attached to a
// CWnd (created or subclassed through it) runs the object's message map; what
// the map does not take goes to the window's original procedure.
class CWnd : public CCmdTarget
{
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object attached to the window, or nullptr.
    static CWnd* FromHandlePermanent(HWND hWnd);
    // The attached object, else a temporary wrapper (see CTempObjects).
    static CWnd* FromHandle(HWND hWnd);

    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();
    BOOL DestroyWindow();

    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Offers the message to PreTranslateMessage of its window and of each
    // parent up to hWndStop; TRUE when one of them took it.
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);

    // The current message, passed on to the window's original procedure.
    LRESULT Default();

    // Window calls.
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    void SetWindowText(LPCWSTR pszText);
    void GetWindowText(CString& rString) const;
    void GetWindowRect(LPRECT pRect) const;
    void GetClientRect(LPRECT pRect) const;
    void ScreenToClient(LPPOINT pPoint) const;
    void ScreenToClient(LPRECT pRect) const;
    void ClientToScreen(LPPOINT pPoint) const;
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT pRect, BOOL bErase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT pRectUpdate = nullptr, HRGN hRgnUpdate = nullptr,
                      UINT nFlags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    BOOL ShowWindow(int nCmdShow);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsIconic() const;
    BOOL IsWindowVisible() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    LRESULT SendMessage(UINT nMessage, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT nMessage, WPARAM wParam = 0, LPARAM lParam = 0) const;
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC pfnTimer);
    BOOL KillTimer(UINT_PTR nIDEvent);
    CMenu* GetSystemMenu(BOOL bRevert) const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    CFont* GetFont() const;
    CDC* GetDC();
    int ReleaseDC(CDC* pDC);
    CWnd* SetCapture();

    // Base handlers: the window's original processing of the current message.
    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);
    void OnSysCommand(UINT nID, LPARAM lParam);
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT pDrawItemStruct);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnMouseLeave();
    HCURSOR OnQueryDragIcon();

protected:
    virtual LRESULT WindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT nMessage, WPARAM wParam, LPARAM lParam);
    // After the window's last message; the object stays, detached.
    virtual void PostNcDestroy();

    // Attaches the object to a window whose procedure is already the framework's.
    void AttachPermanent(HWND hWnd);
    void DetachPermanent();

    WNDPROC m_pfnSuper;

    friend LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    friend class CTempObjects;
};

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);

// The window's system menu (only what the window code calls).
class CMenu : public CObject
{
public:
    CMenu() : m_hMenu(nullptr) {}
    HMENU m_hMenu;

    static CMenu* FromHandle(HMENU hMenu);
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR pszNewItem = nullptr);
    operator HMENU() const { return m_hMenu; }
};
