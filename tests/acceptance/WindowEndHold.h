#pragma once

// Holds the tool at the moment its main window is about to go (hidden, or
// destroyed), until the driver has read what the window showed last. In
// single mode the tool shows its final status and closes within
// milliseconds: no reading from outside could be sure to see it in time.
// The hold attaches to the tool as a debugger does and breaks on
// SetWindowPos (when it hides that window) and on DestroyWindow (of that
// window); the tool's code and timing up to that moment are untouched.

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

class CWindowEndHold
{
public:
    // onHold runs on the hold's thread while the tool waits; the window is
    // still there, with everything it showed.
    CWindowEndHold(HANDLE hProcess, DWORD dwProcessId, HWND hWnd, std::function<void()> onHold);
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
    void OnSingleStep(DWORD dwThreadId);

    HANDLE m_hProcess;
    DWORD m_dwProcessId;
    HWND m_hWnd;
    std::function<void()> m_onHold;
    CBreak m_hide;    // SetWindowPos
    CBreak m_destroy; // DestroyWindow
    CBreak* m_pStepping = nullptr; // the breakpoint being stepped over, to be put back
    HANDLE m_hArmed;
    HANDLE m_hQuit;
    std::atomic<bool> m_bArmOk{false};
    std::atomic<bool> m_bHeld{false};
    std::thread m_thread;
};
