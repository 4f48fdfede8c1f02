/*
 * Lets several watchers see one window's messages through comctl32 subclassing, keyed by each
 * hook's own address. Attach installs Proc, which calls the watcher before the next procedure. The
 * subclass is removed at WM_NCDESTROY or in the destructor, whichever comes first.
 */
#include "WindowHook.h"

#include <commctrl.h>

// Each hook subclasses under its own address, so hooks on one window never
// replace each other.
CWindowHook::~CWindowHook()
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::RemoveWindowSubclass(m_hWnd, &CWindowHook::Proc, reinterpret_cast<UINT_PTR>(this));
}

void CWindowHook::Attach(HWND hWnd, Watcher watcher)
{
    m_hWnd = hWnd;
    m_watcher = std::move(watcher);
    ::SetWindowSubclass(hWnd, &CWindowHook::Proc, reinterpret_cast<UINT_PTR>(this), reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK CWindowHook::Proc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam, UINT_PTR nId,
                                   DWORD_PTR dwRef)
{
    CWindowHook* pHook = reinterpret_cast<CWindowHook*>(dwRef);
    if (pHook->m_watcher)
        pHook->m_watcher(hWnd, nMessage, wParam, lParam);
    if (nMessage == WM_NCDESTROY)
    {
        ::RemoveWindowSubclass(hWnd, &CWindowHook::Proc, nId);
        // Clearing the handle stops the destructor from touching a handle that a later window may
        // reuse.
        pHook->m_hWnd = nullptr;
    }
    return ::DefSubclassProc(hWnd, nMessage, wParam, lParam);
}
