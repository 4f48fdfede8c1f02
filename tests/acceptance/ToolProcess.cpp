/*
 * Starts the tool, finds its visible main window by exact title and process id, and reaches its
 * controls. WaitWindow must succeed before Control returns anything or CloseWindow can post
 * WM_CLOSE. The destructor closes a tool that is still running, terminating it after 15 seconds.
 */
#include "ToolProcess.h"

#include <commctrl.h>

const wchar_t TOOL_TITLE[] = L"Merrow - Firmware Upgrade Tool Ver1.0";

namespace
{
const DWORD CLOSE_TIMEOUT_MS = 15000;
const wchar_t SINGLETON_MUTEX_NAME[] = L"Tolvane_Singleton_Mutex";
const DWORD MUTEX_POLL_MS = 10;

struct CWindowSearch
{
    DWORD dwProcessId;
    HWND hFound;
    int nCount;
};

// It always returns TRUE, so hFound ends as the last match and nCount counts every match; a
// process id of 0 matches any process.
BOOL CALLBACK VisitTopLevel(HWND hWnd, LPARAM lParam)
{
    auto* pSearch = reinterpret_cast<CWindowSearch*>(lParam);
    wchar_t szTitle[128] = {};
    GetWindowTextW(hWnd, szTitle, 128);
    if (wcscmp(szTitle, TOOL_TITLE) != 0 || !IsWindowVisible(hWnd))
        return TRUE;
    DWORD dwOwner = 0;
    GetWindowThreadProcessId(hWnd, &dwOwner);
    if (pSearch->dwProcessId != 0 && dwOwner != pSearch->dwProcessId)
        return TRUE;
    ++pSearch->nCount;
    pSearch->hFound = hWnd;
    return TRUE;
}
} // namespace

CToolProcess::~CToolProcess()
{
    if (m_process.Running())
        CloseWindow(CLOSE_TIMEOUT_MS);
}

bool CToolProcess::Start()
{
    // Cleared so Control returns null until WaitWindow finds the new process's window.
    m_hWnd = nullptr;
    // Wine reads WINEDLLOVERRIDES from the Unix environment that a process is
    // started from, never from a Windows environment block: the driver runs
    // with setupapi,hid=n,b, and only a program beside the stand-ins (this
    // one, in simbin) finds them.
    return m_process.Start(L"\"" + SimbinPath(L"Tolvane.exe") + L"\"");
}

HWND CToolProcess::WaitWindow(DWORD dwTimeoutMs)
{
    const double dEnd = NowMs() + dwTimeoutMs;
    do
    {
        m_hWnd = FindToolWindow(m_process.Id());
        // Ready only once the status control exists too; polling stops early when the process has
        // exited.
        if (m_hWnd != nullptr && Control(TOOL_ID_STATUS) != nullptr)
            return m_hWnd;
        if (!m_process.Running())
            break;
        Sleep(10);
    } while (NowMs() < dEnd);
    return nullptr;
}

HWND CToolProcess::Control(int nId) const
{
    return m_hWnd != nullptr ? GetDlgItem(m_hWnd, nId) : nullptr;
}

bool CToolProcess::CloseWindow(DWORD dwTimeoutMs)
{
    if (m_hWnd != nullptr && IsWindow(m_hWnd))
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    if (m_process.WaitExit(dwTimeoutMs))
        return true;
    // Terminated after the timeout; false reports that it did not close on its own.
    m_process.Terminate();
    return false;
}

HWND FindToolWindow(DWORD dwProcessId)
{
    CWindowSearch search = {dwProcessId, nullptr, 0};
    EnumWindows(&VisitTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.hFound;
}

int CountToolWindows()
{
    CWindowSearch search = {0, nullptr, 0};
    EnumWindows(&VisitTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.nCount;
}

bool WaitNoToolRunning(DWORD dwTimeoutMs)
{
    const double dEnd = NowMs() + dwTimeoutMs;
    for (;;)
    {
        HANDLE hMutex = OpenMutexW(SYNCHRONIZE, FALSE, SINGLETON_MUTEX_NAME);
        if (hMutex == nullptr)
            return true;
        // The probe's handle is closed at once, so it never keeps the mutex alive; the tool counts
        // as gone only when opening fails.
        CloseHandle(hMutex);
        if (NowMs() > dEnd)
            return false;
        Sleep(MUTEX_POLL_MS);
    }
}

std::wstring ReadStatus(HWND hStatus)
{
    wchar_t szText[256] = {};
    // Text past 255 characters is cut off.
    GetWindowTextW(hStatus, szText, 256);
    return szText;
}

int ReadBarPos(HWND hBar, DWORD dwTimeoutMs)
{
    DWORD_PTR nPos = 0;
    // The timeout keeps a hung tool from blocking the caller; -1 means no answer.
    if (!SendMessageTimeoutW(hBar, PBM_GETPOS, 0, 0, SMTO_NORMAL, dwTimeoutMs, &nPos))
        return -1;
    return static_cast<int>(nPos);
}
