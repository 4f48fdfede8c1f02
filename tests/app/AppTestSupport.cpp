#include "AppTestSupport.h"

std::wstring ProgramPath()
{
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path(szPath);
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + L"Tolvane.exe";
}
