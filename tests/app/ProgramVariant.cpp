/*
 * Builds a patched copy of the running program. The constructor copies the program over a fresh
 * temporary file and opens a resource update on it. SetRawData queues raw-data changes into that
 * update, and Load commits them once and maps the copy as a resource-only module. The destructor
 * discards an uncommitted update, frees the module and deletes the copy.
 */
#include "ProgramVariant.h"

#include "AppTestSupport.h"

namespace
{
// Every resource of the program's own stands under this language.
const WORD RESOURCE_LANGUAGE = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

std::wstring TempProgramPath()
{
    wchar_t szDir[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, szDir);
    wchar_t szPath[MAX_PATH] = {};
    ::GetTempFileNameW(szDir, L"tvv", 0, szPath);
    return szPath;
}
} // namespace

CProgramVariant::CProgramVariant() : m_strPath(TempProgramPath())
{
    // GetTempFileNameW has already created the file, so the copy must be allowed to overwrite it;
    // if copying fails no update opens and every SetRawData returns false.
    if (::CopyFileW(ProgramPath().c_str(), m_strPath.c_str(), FALSE))
        m_hUpdate = ::BeginUpdateResourceW(m_strPath.c_str(), FALSE);
}

CProgramVariant::~CProgramVariant()
{
    if (m_hUpdate)
        ::EndUpdateResourceW(m_hUpdate, TRUE);
    if (m_hModule)
        ::FreeLibrary(m_hModule);
    ::DeleteFileW(m_strPath.c_str());
}

bool CProgramVariant::SetRawData(UINT nID, const std::vector<BYTE>& data)
{
    if (!m_hUpdate)
        return false;
    // A null pointer with size zero removes resource nID instead of replacing it.
    void* pData = data.empty() ? nullptr : const_cast<BYTE*>(data.data());
    return ::UpdateResourceW(m_hUpdate, RT_RCDATA, MAKEINTRESOURCEW(nID), RESOURCE_LANGUAGE, pData,
                             static_cast<DWORD>(data.size())) != FALSE;
}

HINSTANCE CProgramVariant::Load()
{
    if (m_hUpdate)
    {
        const BOOL bWritten = ::EndUpdateResourceW(m_hUpdate, FALSE);
        // Cleared before the result is checked, so a failed commit is neither retried by a later
        // Load nor discarded again by the destructor; SetRawData after Load returns false.
        m_hUpdate = nullptr;
        if (!bWritten)
            return nullptr;
    }
    if (!m_hModule)
        m_hModule = ::LoadLibraryExW(m_strPath.c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    return m_hModule;
}
