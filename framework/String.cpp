/*
 * Stores the text in a std::wstring; every step that may allocate runs inside Guarded, so running
 * out of memory surfaces as CMemoryException, and a null pointer assigns an empty string. Format
 * measures the result before writing it into the string itself, and LoadString without a module
 * reads from the resource module the module state names.
 */
#include "String.h"

#include "ModuleState.h"
#include "Object.h"

#include <cstdarg>
#include <cwchar>
#include <new>

namespace
{
// Only std::bad_alloc is converted; any other exception from f passes through unchanged.
template <class F>
void Guarded(F f)
{
    try
    {
        f();
    }
    catch (const std::bad_alloc&)
    {
        AfxThrowMemoryException();
    }
}
} // namespace

CString::CString() = default;

CString::CString(LPCWSTR psz)
{
    Guarded([&] { m_str = psz ? psz : L""; });
}

CString::CString(const CString& str)
{
    Guarded([&] { m_str = str.m_str; });
}

CString& CString::operator=(const CString& str)
{
    Guarded([&] { m_str = str.m_str; });
    return *this;
}

CString& CString::operator=(LPCWSTR psz)
{
    Guarded([&] { m_str = psz ? psz : L""; });
    return *this;
}

BOOL CString::IsEmpty() const
{
    return m_str.empty();
}

int CString::GetLength() const
{
    return static_cast<int>(m_str.size());
}

void CString::Empty()
{
    m_str.clear();
}

LPCWSTR CString::GetString() const
{
    return m_str.c_str();
}

CString::operator LPCWSTR() const
{
    return m_str.c_str();
}

CString& CString::operator+=(const CString& str)
{
    Guarded([&] { m_str += str.m_str; });
    return *this;
}

bool CString::operator==(const CString& str) const
{
    return m_str == str.m_str;
}

bool CString::operator!=(const CString& str) const
{
    return m_str != str.m_str;
}

void CString::Format(LPCWSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // Measuring consumes a va_list, so it works on a copy and leaves args for the writing pass.
    va_list argsCopy;
    va_copy(argsCopy, args);
    const int nLength = _vscwprintf(pszFormat, argsCopy);
    va_end(argsCopy);
    // A negative count means the format could not be measured; the string is then left empty.
    if (nLength < 0)
    {
        va_end(args);
        m_str.clear();
        return;
    }
    // Formatted in place: a short result stays within the string itself, no heap.
    Guarded([&] { m_str.resize(static_cast<size_t>(nLength)); });
    // The size given counts the terminator, which lands in the slot the string keeps after its
    // last character; a 5-character result resizes to 5 and writes 6.
    _vsnwprintf(&m_str[0], static_cast<size_t>(nLength) + 1, pszFormat, args);
    va_end(args);
}

BOOL CString::LoadString(UINT nID)
{
    return LoadString(AfxGetResourceHandle(), nID);
}

BOOL CString::LoadString(HINSTANCE hInstance, UINT nID)
{
    // With a zero buffer size the call hands back a read-only pointer into the resource.
    LPCWSTR pszResource = nullptr;
    const int nLength = ::LoadStringW(hInstance, nID, reinterpret_cast<LPWSTR>(&pszResource), 0);
    // A missing string or module ends with an empty string and FALSE.
    if (nLength <= 0 || !pszResource)
    {
        m_str.clear();
        return FALSE;
    }
    Guarded([&] { m_str.assign(pszResource, static_cast<size_t>(nLength)); });
    return TRUE;
}
