#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The built executable opened as a resource-only data file: no code of it runs.
class CResourceFile
{
public:
    explicit CResourceFile(const std::wstring& strPath);
    ~CResourceFile();
    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;

    HMODULE GetHandle() const { return m_hModule; }

    // The resource's bytes; false when there is no resource of exactly this type, name and language.
    bool Read(LPCWSTR pszType, LPCWSTR pszName, WORD wLanguage, std::vector<BYTE>& data) const;

    // Every resource as "type/name/language", types and names numbered "#n", language in hex.
    std::vector<std::wstring> ListAll() const;

private:
    HMODULE m_hModule;
};

// A type or name as ListAll writes it.
std::wstring ResourceKey(LPCWSTR pszTypeOrName);

// The build hands over the host path of the executable; Wine sees the host's root as drive Z:.
std::wstring WinePathOf(const char* pszHostPath);
