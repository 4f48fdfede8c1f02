// The real program started twice under the same logon.
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each wait loop below stops after this many milliseconds of polling steps. It counts the step
// sizes, not clock time, so time spent enumerating windows makes the real wait longer.
const DWORD START_TIMEOUT_MS = 30000;

struct CFindWindow
{
    DWORD dwProcessId;
    HWND hWnd;
};

// This is the EnumWindows callback, which walks top-level windows only. Returning FALSE stops at
// the first visible window owned by the wanted process; returning TRUE moves on to the next one.
BOOL CALLBACK FindVisibleWindowOf(HWND hWnd, LPARAM lParam)
{
    auto* pFind = reinterpret_cast<CFindWindow*>(lParam);
    DWORD dwProcessId = 0;
    ::GetWindowThreadProcessId(hWnd, &dwProcessId);
    if (dwProcessId != pFind->dwProcessId || !::IsWindowVisible(hWnd))
        return TRUE;
    pFind->hWnd = hWnd;
    return FALSE;
}

// The result stays nullptr when no window matches.
HWND VisibleWindowOf(DWORD dwProcessId)
{
    CFindWindow find = {dwProcessId, nullptr};
    ::EnumWindows(&FindVisibleWindowOf, reinterpret_cast<LPARAM>(&find));
    return find.hWnd;
}

class CProgram
{
public:
    // The path is quoted so a path with spaces stays one argument. CreateProcessW may write into
    // its command-line argument, which is why a writable wstring buffer is passed. On failure m_pi
    // stays zeroed and Started() reports false.
    CProgram()
    {
        std::wstring commandLine = L"\"" + ProgramPath() + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        m_bStarted = ::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                                      &m_pi);
    }
    // A process still running, for example after a failed assertion, is terminated so no instance
    // outlives the test. Both handles CreateProcessW returned are then closed.
    ~CProgram()
    {
        if (!m_bStarted)
            return;
        if (::WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT)
            ::TerminateProcess(m_pi.hProcess, 1);
        ::CloseHandle(m_pi.hThread);
        ::CloseHandle(m_pi.hProcess);
    }
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    bool Started() const { return m_bStarted; }

    // Its dialog window once shown; nullptr if none shows in time or it ends first.
    HWND WaitForWindow()
    {
        // Each step first looks for a window, then waits 20 ms on the process handle, which
        // returns early if the process ends. An ended process yields nullptr without a last look
        // for its window.
        for (DWORD dwWaited = 0; dwWaited < START_TIMEOUT_MS; dwWaited += 20)
        {
            if (HWND hWnd = VisibleWindowOf(m_pi.dwProcessId))
                return hWnd;
            if (::WaitForSingleObject(m_pi.hProcess, 20) == WAIT_OBJECT_0)
                return nullptr;
        }
        return nullptr;
    }

    // Waits for the end, noting whether a window of it ever showed meanwhile.
    bool WaitForExit(bool* pbShowedWindow = nullptr)
    {
        // The window check runs once per 10 ms step, so a window shown and hidden between two
        // checks goes unnoticed.
        for (DWORD dwWaited = 0; dwWaited < START_TIMEOUT_MS; dwWaited += 10)
        {
            if (pbShowedWindow && VisibleWindowOf(m_pi.dwProcessId))
                *pbShowedWindow = true;
            if (::WaitForSingleObject(m_pi.hProcess, 10) == WAIT_OBJECT_0)
                return true;
        }
        return false;
    }

    DWORD ExitCode() const
    {
        // STILL_ACTIVE is kept if the call fails. It is also what a running process reports, so an
        // EXPECT_EQ against 0 fails in both cases.
        DWORD dwCode = STILL_ACTIVE;
        ::GetExitCodeProcess(m_pi.hProcess, &dwCode);
        return dwCode;
    }

private:
    bool m_bStarted = false;
    PROCESS_INFORMATION m_pi = {};
};
} // namespace

TEST(SingleInstance, SecondStartEndsAtOnceAndANewStartRunsAfterTheFirstEnds)
{
    CProgram first;
    ASSERT_TRUE(first.Started());
    HWND hFirst = first.WaitForWindow();
    ASSERT_NE(nullptr, hFirst);

    {
        // The inner scope makes the second instance's destructor run before the first one's window
        // is checked again.
        CProgram second;
        ASSERT_TRUE(second.Started());
        bool bShowedWindow = false;
        EXPECT_TRUE(second.WaitForExit(&bShowedWindow));
        EXPECT_FALSE(bShowedWindow);
        EXPECT_EQ(0u, second.ExitCode());
    }
    EXPECT_TRUE(::IsWindowVisible(hFirst));

    ::PostMessageW(hFirst, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(first.WaitForExit());
    EXPECT_EQ(0u, first.ExitCode());

    // A third start after the first has exited must show its own window rather than end at once.
    CProgram third;
    ASSERT_TRUE(third.Started());
    HWND hThird = third.WaitForWindow();
    ASSERT_NE(nullptr, hThird);
    ::PostMessageW(hThird, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(third.WaitForExit());
    EXPECT_EQ(0u, third.ExitCode());
}
