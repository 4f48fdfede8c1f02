/*
 * Runs the watch mode by polling for the tool's window until its status control exists, printing
 * the upgrade button's centre, and then printing each status as it changes. A CWindowWatch reads
 * the status line. When the tool's process can be opened, a CWindowEndHold also reports each text
 * as it is set and stops the tool when its window is about to go. The main loop prints every 5 ms
 * until the window is gone or the limit passes. The hold's callback prints whatever is left, then
 * "held", then waits for a go-ahead line. Both threads share one CStatusPrinter.
 */
#include "Watch.h"

#include "ChildProcess.h"
#include "ToolProcess.h"
#include "WindowEndHold.h"
#include "WindowWatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace
{
const DWORD DEFAULT_LIMIT_S = 300;
// The longest wait both for the hold to arm and for the go-ahead line, so the tool stays stopped
// for this long at most.
const DWORD HOLD_LIMIT_MS = 10000;

void PrintLine(const std::string& strLine)
{
    // WriteFile on the raw handle skips any C runtime buffering, and the flush pushes each line
    // out before returning.
    const std::string strOut = strLine + "\n";
    DWORD cbWritten = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), strOut.data(), static_cast<DWORD>(strOut.size()), &cbWritten, nullptr);
    FlushFileBuffers(GetStdHandle(STD_OUTPUT_HANDLE));
}

// Prints the statuses not printed yet, from either thread.
class CStatusPrinter
{
public:
    CStatusPrinter(const CWindowWatch& watch, HWND hBar) : m_watch(watch), m_hBar(hBar) {}

    void PrintNew()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::vector<CStatusEvent> statuses = m_watch.Statuses();
        // m_nPrinted counts the statuses already printed and the loop resumes there, so the main
        // loop and the hold's thread never print the same status twice or out of order.
        for (; m_nPrinted < statuses.size(); ++m_nPrinted)
        {
            const CStatusEvent& event = statuses[m_nPrinted];
            char sz[64];
            // For a status at 2500 ms with the bar at 37, this prints "status 2.500 37 ". The bar
            // is read at print time, and it reads -1 when the tool does not answer within 100 ms.
            snprintf(sz, sizeof(sz), "status %.3f %d ", event.dMs / 1000.0, ReadBarPos(m_hBar, 100));
            PrintLine(sz + Utf8(event.strText));
        }
    }

private:
    const CWindowWatch& m_watch;
    HWND m_hBar;
    std::mutex m_mutex;
    size_t m_nPrinted = 0;
};

// Waits for one line on the input, for a while at most.
void WaitForGoAhead()
{
    // Manual-reset and unsignalled; the reader thread sets it once its line ends.
    HANDLE hRead = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread reader([hRead] {
        char c = 0;
        DWORD cbRead = 0;
        // Reads a byte at a time until a newline, the end of the input or a failed read; any of
        // the three ends the wait.
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &cbRead, nullptr) && cbRead == 1 && c != '\n')
            ;
        SetEvent(hRead);
    });
    WaitForSingleObject(hRead, HOLD_LIMIT_MS);
    reader.detach(); // a reader still waiting ends with the process
    CloseHandle(hRead);
}
} // namespace

int RunWatch(int argc, char** argv)
{
    DWORD dwLimitS = DEFAULT_LIMIT_S;
    // Options are scanned from the third argument on. The last --limit wins, and a --limit with
    // nothing after it is ignored.
    for (int i = 2; i + 1 < argc; ++i)
    {
        if (strcmp(argv[i], "--limit") == 0)
            dwLimitS = static_cast<DWORD>(strtoul(argv[i + 1], nullptr, 10));
    }
    const double dEnd = NowMs() + dwLimitS * 1000.0;

    HWND hWnd = nullptr;
    // The window may be found before its status control exists, so both are waited for.
    while (hWnd == nullptr || GetDlgItem(hWnd, TOOL_ID_STATUS) == nullptr)
    {
        if (NowMs() > dEnd)
        {
            PrintLine("timeout");
            return 1;
        }
        Sleep(20);
        hWnd = FindToolWindow(0);
    }
    RECT rc = {};
    GetWindowRect(GetDlgItem(hWnd, TOOL_ID_UPGRADE), &rc);
    char sz[64];
    // For a button spanning left 100, right 300, top 50 and bottom 90, this prints "button 200
    // 70".
    snprintf(sz, sizeof(sz), "button %ld %ld", (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    PrintLine(sz);

    // No bar handle is given, so the watch runs its status thread only; the bar is read when each
    // line is printed.
    CWindowWatch watch(GetDlgItem(hWnd, TOOL_ID_STATUS), nullptr);
    CStatusPrinter printer(watch, GetDlgItem(hWnd, TOOL_ID_PROGRESS));
    DWORD dwProcessId = 0;
    GetWindowThreadProcessId(hWnd, &dwProcessId);
    // If the process cannot be opened there is no hold, so statuses come from polling alone and no
    // "held" line is printed.
    HANDLE hProcess = OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwProcessId);
    std::unique_ptr<CWindowEndHold> pHold;
    if (hProcess != nullptr)
    {
        pHold.reset(new CWindowEndHold(
            hProcess, dwProcessId, hWnd,
            [&] {
                watch.Sample();
                printer.PrintNew();
                PrintLine("held");
                WaitForGoAhead();
            },
            GetDlgItem(hWnd, TOOL_ID_STATUS), [&watch](const std::wstring& strText) { watch.TextBeingSet(strText); }));
        // The result is not checked: when arming fails, watching goes on without the hold.
        pHold->WaitArmed(HOLD_LIMIT_MS);
    }

    int nExit = 0;
    // While the tool is held its window still exists, so this loop keeps running until the hold
    // lets the tool destroy it.
    while (IsWindow(hWnd))
    {
        printer.PrintNew();
        if (NowMs() > dEnd)
        {
            PrintLine("timeout");
            nExit = 1;
            break;
        }
        Sleep(5);
    }
    if (nExit == 0)
    {
        printer.PrintNew();
        PrintLine("closed");
    }
    // The hold goes first because its thread still uses the process handle while it detaches.
    pHold.reset();
    if (hProcess != nullptr)
        CloseHandle(hProcess);
    return nExit;
}
