/*
 * A counted holder for a link's handles: each holder calls Release, and the last one closes the
 * stored non-null handles and deletes the holder.
 */
#include "HidLinkLocks.h"

#include <new>

CHidLinkLocks* CHidLinkLocks::Create()
{
    return new (std::nothrow) CHidLinkLocks();
}

CHidLinkLocks::CHidLinkLocks() : m_nRefs(1), m_handles()
{
}

void CHidLinkLocks::AddRef()
{
    InterlockedIncrement(&m_nRefs);
}

void CHidLinkLocks::Release()
{
    if (InterlockedDecrement(&m_nRefs) != 0)
        return;
    for (HANDLE h : m_handles)
    {
        if (h != nullptr)
            CloseHandle(h);
    }
    delete this;
}

// Handles are stored before the link's reference drops, so whichever Release reaches zero closes
// them.
void CHidLinkLocks::CloseWhenFree(const HANDLE (&handles)[HANDLES])
{
    for (int i = 0; i < HANDLES; ++i)
        m_handles[i] = handles[i];
    Release();
}
