/*
 * Gives one object pages of its own, and after Release() turns every access to them into a counted
 * event instead of a crash. Each instance registers itself in a fixed table of eight slots and
 * installs a first-in-line vectored exception handler. The handler matches an access violation's
 * address against the released storages, counts it, gives the pages read-write access back and
 * resumes the faulting instruction, which then reads the 0xDD fill.
 */
#include "ReleasedStorage.h"

#include <cstring>

namespace
{
const BYTE RELEASED_PATTERN = 0xDD;
const int MAX_STORAGES = 8;

// The storages a handler looks through; set and cleared only outside the accesses it watches.
CReleasedStorage* volatile s_storages[MAX_STORAGES];
} // namespace

CReleasedStorage::CReleasedStorage(size_t cb)
    : m_pBase(static_cast<BYTE*>(VirtualAlloc(nullptr, cb, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))), m_cb(cb),
      m_bReleased(FALSE), m_nTouches(0), m_pHandler(AddVectoredExceptionHandler(TRUE, &CReleasedStorage::OnException))
{
    for (CReleasedStorage* volatile& pSlot : s_storages)
    {
        // Takes the first empty slot; with all eight taken the storage goes unregistered and its
        // accesses are never counted.
        if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&pSlot), this, nullptr) == nullptr)
            break;
    }
}

CReleasedStorage::~CReleasedStorage()
{
    for (CReleasedStorage* volatile& pSlot : s_storages)
        InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&pSlot), nullptr, this);
    RemoveVectoredExceptionHandler(m_pHandler);
    VirtualFree(m_pBase, 0, MEM_RELEASE);
}

void CReleasedStorage::Release()
{
    memset(m_pBase, RELEASED_PATTERN, m_cb);
    // The fill is written while the pages are still writable; the flag is set before access is
    // taken away, so the handler recognises the first fault.
    InterlockedExchange(&m_bReleased, TRUE);
    DWORD dwOld = 0;
    VirtualProtect(m_pBase, m_cb, PAGE_NOACCESS, &dwOld);
}

LONG CALLBACK CReleasedStorage::OnException(EXCEPTION_POINTERS* pInfo)
{
    const EXCEPTION_RECORD* pRecord = pInfo->ExceptionRecord;
    if (pRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || pRecord->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    // For an access violation, ExceptionInformation[1] holds the address that was accessed.
    const BYTE* pAddress = reinterpret_cast<const BYTE*>(pRecord->ExceptionInformation[1]);
    for (CReleasedStorage* pStorage : s_storages)
    {
        if (pStorage == nullptr || !pStorage->m_bReleased || pAddress < pStorage->m_pBase ||
            pAddress >= pStorage->m_pBase + pStorage->m_cb)
            continue;
        InterlockedIncrement(&pStorage->m_nTouches);
        DWORD dwOld = 0;
        VirtualProtect(pStorage->m_pBase, pStorage->m_cb, PAGE_READWRITE, &dwOld);
        // With access given back, later accesses no longer fault and go uncounted until Release()
        // runs again.
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}
