#include "AppTestSupport.h"

std::wstring ProgramPath()
{
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path(szPath);
    path.resize(path.find_last_of(L"\\/") + 1);
    // Tests run beside the program, or beside the stand-in DLLs one folder over.
    const std::wstring strBeside = path + L"Tolvane.exe";
    if (::GetFileAttributesW(strBeside.c_str()) != INVALID_FILE_ATTRIBUTES)
        return strBeside;
    return path + L"..\\bin\\Tolvane.exe";
}
