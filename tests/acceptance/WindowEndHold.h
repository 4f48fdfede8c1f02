#pragma once

// Holds the tool at the moment its main window is about to go (hidden, or
// destroyed), until the driver has read what the window showed last. In
// single mode the tool shows its final status and closes within
// milliseconds: no reading from outside could be sure to see it in time.
// The hold attaches to the tool as a debugger does and breaks on
// SetWindowPos (when it hides that window) and on DestroyWindow (of that
// window); the tool's code up to that moment is untouched.
// Given the status line, it also breaks on SetWindowTextW for it and reports
// each text before it shows: a reader from outside, starved for a few
// hundred milliseconds on a busy machine, would miss a status that short.

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class CWindowEndHold
{
public:
    // onHold runs on the hold's thread while the tool waits; the window is
    // still there, with everything it showed. onStatusText, too, runs while
    // the tool waits, with the text the status line is about to show.
    CWindowEndHold(HANDLE hProcess, DWORD dwProcessId, HWND hWnd, std::function<void()> onHold,
                   HWND hStatus = nullptr, std::function<void(const std::wstring&)> onStatusText = nullptr);
    ~CWindowEndHold(); // detaches, letting the tool go on
    CWindowEndHold(const CWindowEndHold&) = delete;
    CWindowEndHold& operator=(const CWindowEndHold&) = delete;

    // True once the breakpoints are in place; false when attaching failed.
    bool WaitArmed(DWORD dwTimeoutMs) const;
    bool Held() const { return m_bHeld; }

private:
    struct CBreak
    {
        ULONG_PTR pAt = 0; // in the tool's process
        BYTE bOriginal = 0;
    };

    void Run();
    bool Arm(CBreak* pBreak, const char* pszFunction);
    bool Write(const CBreak& brk, BYTE b);
    void Disarm();
    // True when the event ends the session.
    bool OnEvent(const DEBUG_EVENT& event, DWORD* pdwContinue);
    void OnBreak(CBreak* pBreak, DWORD dwThreadId);
    bool IsWindowEnd(const CBreak* pBreak, const CONTEXT& context) const;
    std::wstring RemoteText(ULONG_PTR pText) const;
    void OnSingleStep(DWORD dwThreadId);

    HANDLE m_hProcess;
    DWORD m_dwProcessId;
    HWND m_hWnd;
    std::function<void()> m_onHold;
    HWND m_hStatus;
    std::function<void(const std::wstring&)> m_onStatusText;
    CBreak m_hide;    // SetWindowPos
    CBreak m_destroy; // DestroyWindow
    CBreak m_setText; // SetWindowTextW, with a status line only
    CBreak* m_pStepping = nullptr; // the breakpoint being stepped over, to be put back
    HANDLE m_hArmed;
    HANDLE m_hQuit;
    std::atomic<bool> m_bArmOk{false};
    std::atomic<bool> m_bHeld{false};
    std::thread m_thread;
};
