#pragma once

// The shipped Tolvane.exe (its byte-identical copy in build/simbin) in a
// process of its own, with the stand-in setupapi.dll and hid.dll selected for
// that process alone, and its main window as seen from outside.

#include "ChildProcess.h"

#include <string>

// Control ids of the main window, as an operator's tool would find them.
const int TOOL_ID_PROGRESS = 1019;
const int TOOL_ID_UPGRADE = 1024;
const int TOOL_ID_CLOSE = 1025;
const int TOOL_ID_STATUS = 1028;

extern const wchar_t TOOL_TITLE[];

class CToolProcess
{
public:
    CToolProcess() = default;
    ~CToolProcess(); // a tool still running gets the window's close command, then is ended
    CToolProcess(const CToolProcess&) = delete;
    CToolProcess& operator=(const CToolProcess&) = delete;

    bool Start();
    // The tool's main window once it shows (found by its title), else null.
    HWND WaitWindow(DWORD dwTimeoutMs);
    HWND Window() const { return m_hWnd; }
    HWND Control(int nId) const;

    bool WaitExit(DWORD dwTimeoutMs) const { return m_process.WaitExit(dwTimeoutMs); }
    bool Running() const { return m_process.Running(); }
    // The window's close command (the dialog's standard cancel); true once the process has ended.
    bool CloseWindow(DWORD dwTimeoutMs);

    HANDLE Handle() const { return m_process.Handle(); }
    DWORD Id() const { return m_process.Id(); }

private:
    CChildProcess m_process;
    HWND m_hWnd = nullptr;
};

// The visible top-level window titled TOOL_TITLE of the process (any process when 0).
HWND FindToolWindow(DWORD dwProcessId);
// How many top-level windows titled TOOL_TITLE exist now, in any process.
int CountToolWindows();
// Waits until no tool holds the single-instance mutex (a tool still holding
// it ends a new one at once); false when one still does at the deadline.
bool WaitNoToolRunning(DWORD dwTimeoutMs);

// The status line's text, read from outside (no message reaches the tool).
std::wstring ReadStatus(HWND hStatus);
// The bar's position (PBM_GETPOS); -1 when the tool does not answer in time.
int ReadBarPos(HWND hBar, DWORD dwTimeoutMs);
