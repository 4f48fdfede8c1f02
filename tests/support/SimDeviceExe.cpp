/*
 * Cuts the file name and then the folder off the running executable's path, and appends
 * simbin\TolvaneSimDevice.exe.
 */
#include "SimDeviceExe.h"

#include <windows.h>

std::wstring SimDeviceExePath()
{
    wchar_t szSelf[MAX_PATH];
    GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    std::wstring strDir(szSelf);
    strDir.erase(strDir.find_last_of(L"\\/"));
    strDir.erase(strDir.find_last_of(L"\\/") + 1);
    return strDir + L"simbin\\TolvaneSimDevice.exe";
}
