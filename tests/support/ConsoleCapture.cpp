#include "ConsoleCapture.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
const SHORT CONSOLE_WIDTH = 250;
const SHORT CONSOLE_HEIGHT = 800;
const char HOST_SWITCH[] = "--tolvane-console-host";
const wchar_t HOST_SWITCH_W[] = L"--tolvane-console-host";
const DWORD HOST_TIMEOUT_MS = 30000;

// Set by the helper once its console is there.
std::wstring HostReadyEventName(DWORD dwParentId)
{
    return L"Local\\TolvaneConsoleHost-" + std::to_wstring(dwParentId);
}

// A console made here would show a window, and a window that shows takes the
// foreground from the window of any test running beside this process. So a
// helper (this program again) is started with a console of its own and no
// window, this process attaches to that console, and the helper ends.
bool AttachWindowlessConsole()
{
    const DWORD dwSelf = GetCurrentProcessId();
    HANDLE hReady = CreateEventW(nullptr, TRUE, FALSE, HostReadyEventName(dwSelf).c_str());
    if (hReady == nullptr)
        return false;
    wchar_t szSelf[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    std::wstring strLine = L"\"" + std::wstring(szSelf) + L"\" " + HOST_SWITCH_W + L" " + std::to_wstring(dwSelf);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    bool bAttached = false;
    if (CreateProcessW(szSelf, &strLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    {
        const HANDLE waits[] = {hReady, pi.hProcess};
        bAttached = WaitForMultipleObjects(2, waits, FALSE, HOST_TIMEOUT_MS) == WAIT_OBJECT_0 &&
                    AttachConsole(pi.dwProcessId);
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, HOST_TIMEOUT_MS);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(hReady);
    return bAttached;
}

HANDLE OpenConsoleOutput()
{
    static HANDLE s_hOut = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    return s_hOut;
}
} // namespace

void CConsoleCapture::AttachFreshConsole()
{
    FreeConsole();
    if (!AttachWindowlessConsole())
        fprintf(stderr, "no console of its own for this test process: trace lines cannot be read back\n");
    SetConsoleScreenBufferSize(OpenConsoleOutput(), COORD{CONSOLE_WIDTH, CONSOLE_HEIGHT});
}

bool CConsoleCapture::IsConsoleHost(int argc, char** argv)
{
    return argc == 3 && strcmp(argv[1], HOST_SWITCH) == 0;
}

// The helper: its console was made before its entry point ran. It says so
// and stays until its parent, attached, ends it (or is gone itself).
int CConsoleCapture::HostConsole(char** argv)
{
    const DWORD dwParentId = strtoul(argv[2], nullptr, 10);
    HANDLE hParent = OpenProcess(SYNCHRONIZE, FALSE, dwParentId);
    HANDLE hReady = OpenEventW(EVENT_MODIFY_STATE, FALSE, HostReadyEventName(dwParentId).c_str());
    if (hParent == nullptr || hReady == nullptr)
        return 1;
    SetEvent(hReady);
    WaitForSingleObject(hParent, INFINITE);
    return 0;
}

CConsoleCapture::CConsoleCapture()
{
    Clear();
}

void CConsoleCapture::Clear()
{
    HANDLE hOut = OpenConsoleOutput();
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    GetConsoleScreenBufferInfo(hOut, &info);
    DWORD dwCells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD dwWritten = 0;
    FillConsoleOutputCharacterW(hOut, L' ', dwCells, COORD{0, 0}, &dwWritten);
    SetConsoleCursorPosition(hOut, COORD{0, 0});
}

std::vector<std::wstring> CConsoleCapture::Lines() const
{
    HANDLE hOut = OpenConsoleOutput();
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    GetConsoleScreenBufferInfo(hOut, &info);
    const SHORT nWidth = info.dwSize.X;
    std::vector<std::wstring> lines;
    std::wstring row(nWidth, L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y)
    {
        DWORD dwRead = 0;
        ReadConsoleOutputCharacterW(hOut, &row[0], nWidth, COORD{0, y}, &dwRead);
        std::wstring line = row.substr(0, dwRead);
        line.erase(line.find_last_not_of(L' ') + 1);
        lines.push_back(line);
    }
    // The cursor's own row is only a line when something stands on it.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::wstring CConsoleCapture::Text() const
{
    std::wstring text;
    for (const std::wstring& line : Lines())
        text += line + L"\n";
    return text;
}
