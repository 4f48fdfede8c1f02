#include "ConsoleCapture.h"

#include <windows.h>

namespace
{
const SHORT CONSOLE_WIDTH = 250;
const SHORT CONSOLE_HEIGHT = 800;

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
    AllocConsole();
    if (HWND hConsole = GetConsoleWindow())
        ShowWindow(hConsole, SW_HIDE);
    SetConsoleScreenBufferSize(OpenConsoleOutput(), COORD{CONSOLE_WIDTH, CONSOLE_HEIGHT});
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
