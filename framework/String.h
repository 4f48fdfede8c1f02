#pragma once

#include <windows.h>

#include <string>

// Wide string of the window code. Running out of memory raises CMemoryException.
class CString
{
public:
    CString();
    CString(LPCWSTR psz);
    CString(const CString& str);
    CString& operator=(const CString& str);
    CString& operator=(LPCWSTR psz);
    ~CString() = default;

    BOOL IsEmpty() const;
    int GetLength() const;
    void Empty();
    LPCWSTR GetString() const;
    operator LPCWSTR() const;

    CString& operator+=(const CString& str);
    bool operator==(const CString& str) const;
    bool operator!=(const CString& str) const;

    // printf-style, with the wide C runtime's conversions.
    void Format(LPCWSTR pszFormat, ...);
    // Loads a string of the current resource module; FALSE when there is none.
    BOOL LoadString(UINT nID);
    BOOL LoadString(HINSTANCE hInstance, UINT nID);

private:
    std::wstring m_str;
};
