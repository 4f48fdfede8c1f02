#pragma once

#include <windows.h>

#include <cstddef>

// Storage of its own pages for one object that a test destroys for real
// while another thread may still hold a pointer to it. Release() fills the
// pages with a pattern and takes every access right away; any later read or
// write of them is counted (a vectored exception handler counts it and gives
// the rights back, so the run goes on with the pattern).
class CReleasedStorage
{
public:
    explicit CReleasedStorage(size_t cb);
    ~CReleasedStorage();
    CReleasedStorage(const CReleasedStorage&) = delete;
    CReleasedStorage& operator=(const CReleasedStorage&) = delete;

    void* Get() const { return m_pBase; }
    void Release();
    // Accesses after Release() that the handler saw.
    LONG Touches() const { return m_nTouches; }

private:
    static LONG CALLBACK OnException(EXCEPTION_POINTERS* pInfo);

    BYTE* m_pBase;
    size_t m_cb;
    volatile LONG m_bReleased;
    volatile LONG m_nTouches;
    PVOID m_pHandler;
};
