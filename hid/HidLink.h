#pragma once

#include "HidApi.h"

class CHidLinkLocks;

// One HID interface opened for overlapped I/O: a write handle and a read
// handle on the same path, its report lengths, and the locks and abort events
// that keep its operations apart. Each handle field holds 0 (none),
// INVALID_HANDLE_VALUE (its last open failed) or an open handle.
class CHidLink
{
public:
    CHidLink();
    ~CHidLink();
    CHidLink(const CHidLink&) = delete;
    CHidLink& operator=(const CHidLink&) = delete;

    // 1 or 2: a matching interface was found and this many handles are usable;
    // 0: nothing matched (the link is left as it was) or neither handle opened.
    int FindAndOpen(int nVid, int nPidCount, const int* pnPids, int nMi, int nCol);
    int Open(const wchar_t* pszDevicePath);

    // Bytes moved, the report ID byte included; 0 on every failure.
    int WriteReport(const BYTE* pData, DWORD dwLen);
    int ReadReport(BYTE* pOut, DWORD dwLen);

    HANDLE m_hOpenMutex;
    HANDLE m_hWriteMutex;
    HANDLE m_hReadMutex;
    HIDP_CAPS m_caps;
    HANDLE m_hRead;
    HANDLE m_hWrite;
    HANDLE m_hReadAbort;
    HANDLE m_hWriteAbort;

private:
    friend class CMutexGuard;
    // Keeps the mutexes and events open while a guard holds them, also after
    // this link is gone; 0 when it could not be made.
    CHidLinkLocks* m_pLocks;
};

// Holds one of a link's mutexes for a scope: 1 read, 2 write, else open.
// It never touches the link after its wait: the link may be destroyed on
// another thread meanwhile (the abort of a pending transfer) and its storage
// released. Its reference to the link's locks keeps the mutex, and the abort
// event its transfer waits on, open until the guard has let go.
class CMutexGuard
{
public:
    CMutexGuard(CHidLink* pLink, int nWhich);
    ~CMutexGuard();
    CMutexGuard(const CMutexGuard&) = delete;
    CMutexGuard& operator=(const CMutexGuard&) = delete;

private:
    HANDLE m_hMutex;         // 0 when the link has no such mutex
    CHidLinkLocks* m_pLocks; // 0 when the link has none: its handle is the best there is
};

// Opens the path without access rights to read its capabilities into pCaps
// (when given); 1 when the interface opened, else 0.
int QueryHidCaps(const wchar_t* pszDevicePath, HIDP_CAPS* pCaps);
