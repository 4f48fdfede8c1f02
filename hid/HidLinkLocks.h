#pragma once

#include <windows.h>

// A link's mutexes and abort events for as long as anyone holds them. The
// link and every mutex guard on it hold a counted reference; a guard may
// outlive the link (destroyed on another thread while a transfer waits) and
// still release its mutex. The handles are closed when the last holder lets
// go. Taking and dropping a reference is no system call.
class CHidLinkLocks
{
public:
    enum
    {
        HANDLES = 5,
    };

    // With the creator's reference; null when memory is exhausted.
    static CHidLinkLocks* Create();

    void AddRef();
    void Release();
    // The link's last word: the handles it owns, closed in this order (0s
    // skipped) once no guard holds them; drops the link's reference.
    void CloseWhenFree(const HANDLE (&handles)[HANDLES]);

private:
    CHidLinkLocks();
    ~CHidLinkLocks() = default;
    CHidLinkLocks(const CHidLinkLocks&) = delete;
    CHidLinkLocks& operator=(const CHidLinkLocks&) = delete;

    volatile LONG m_nRefs;
    HANDLE m_handles[HANDLES];
};
