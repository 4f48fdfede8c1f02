/*
 * Opens a built module only as a resource image and reads resources out of it. Read copies one
 * resource's bytes. ListAll runs nested Win32 type, name and language enumerations that share one
 * ENUM_STATE through lParam to build "type/name/language" strings. WinePathOf turns a UTF-8 host
 * path into the path form that Wine uses.
 */
#include "ResourceFile.h"

#include <cwchar>

CResourceFile::CResourceFile(const std::wstring& strPath)
    : m_hModule(LoadLibraryExW(strPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
{
}

CResourceFile::~CResourceFile()
{
    if (m_hModule)
    {
        FreeLibrary(m_hModule);
    }
}

bool CResourceFile::Read(LPCWSTR pszType, LPCWSTR pszName, WORD wLanguage, std::vector<BYTE>& data) const
{
    // Cleared first, so data is empty on every false return.
    data.clear();
    HRSRC hInfo = FindResourceExW(m_hModule, pszType, pszName, wLanguage);
    if (!hInfo)
    {
        return false;
    }
    DWORD dwSize = SizeofResource(m_hModule, hInfo);
    HGLOBAL hData = LoadResource(m_hModule, hInfo);
    const BYTE* pBytes = hData ? static_cast<const BYTE*>(LockResource(hData)) : nullptr;
    if (!pBytes)
    {
        return false;
    }
    // Copies the bytes out of the module's mapping, so the vector stays valid after the module is
    // freed.
    data.assign(pBytes, pBytes + dwSize);
    return true;
}

std::wstring ResourceKey(LPCWSTR pszTypeOrName)
{
    if (IS_INTRESOURCE(pszTypeOrName))
    {
        // Integer IDs arrive as MAKEINTRESOURCE values; for example, type 5 reads "#5".
        return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(pszTypeOrName));
    }
    return pszTypeOrName;
}

namespace
{
// The outer callbacks set strType and strName before starting the inner enumeration, so OnLanguage
// sees the current pair.
struct ENUM_STATE
{
    std::vector<std::wstring>* pList;
    std::wstring strType;
    std::wstring strName;
};

BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD wLanguage, LONG_PTR lParam)
{
    ENUM_STATE* pState = reinterpret_cast<ENUM_STATE*>(lParam);
    wchar_t szLanguage[8];
    // Always four upper-case hex digits, which fit the buffer: 0x0409 gives "0409".
    swprintf(szLanguage, 8, L"%04X", wLanguage);
    pState->pList->push_back(pState->strType + L"/" + pState->strName + L"/" + szLanguage);
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE hModule, LPCWSTR pszType, LPWSTR pszName, LONG_PTR lParam)
{
    ENUM_STATE* pState = reinterpret_cast<ENUM_STATE*>(lParam);
    pState->strName = ResourceKey(pszName);
    EnumResourceLanguagesW(hModule, pszType, pszName, OnLanguage, lParam);
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE hModule, LPWSTR pszType, LONG_PTR lParam)
{
    ENUM_STATE* pState = reinterpret_cast<ENUM_STATE*>(lParam);
    pState->strType = ResourceKey(pszType);
    EnumResourceNamesW(hModule, pszType, OnName, lParam);
    return TRUE;
}
}

std::vector<std::wstring> CResourceFile::ListAll() const
{
    std::vector<std::wstring> list;
    ENUM_STATE state = {&list, L"", L""};
    EnumResourceTypesW(m_hModule, OnType, reinterpret_cast<LONG_PTR>(&state));
    return list;
}

// The length returned counts the terminator, hence nLength - 1; a result of 0 or 1 leaves the
// string empty. For example, "/tmp/a.exe" becomes "Z:\tmp\a.exe".
std::wstring WinePathOf(const char* pszHostPath)
{
    int nLength = MultiByteToWideChar(CP_UTF8, 0, pszHostPath, -1, nullptr, 0);
    std::wstring strPath(nLength > 0 ? nLength - 1 : 0, L'\0');
    if (nLength > 1)
    {
        MultiByteToWideChar(CP_UTF8, 0, pszHostPath, -1, &strPath[0], nLength);
    }
    if (!strPath.empty() && strPath[0] == L'/')
    {
        strPath = L"Z:" + strPath;
    }
    for (wchar_t& ch : strPath)
    {
        if (ch == L'/')
        {
            ch = L'\\';
        }
    }
    return strPath;
}
