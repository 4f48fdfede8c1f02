#pragma once

#include <windows.h>

#include <functional>

// Shows a test every message a window gets, before the window's own
// procedure, for as long as both the hook and the window live. Several hooks
// may watch one window.
class CWindowHook
{
public:
    typedef std::function<void(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)> Watcher;

    CWindowHook() = default;
    ~CWindowHook();
    CWindowHook(const CWindowHook&) = delete;
    CWindowHook& operator=(const CWindowHook&) = delete;

    void Attach(HWND hWnd, Watcher watcher);
    HWND Window() const { return m_hWnd; }

private:
    static LRESULT CALLBACK Proc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam, UINT_PTR nId,
                                 DWORD_PTR dwRef);
    HWND m_hWnd = nullptr;
    Watcher m_watcher;
};
