/*
 * Replaces the global operator new and delete so each block carries its size in a header in front
 * of the caller's bytes. Outside a check, delete frees at once; while a CFreedMemoryCheck lives,
 * Keep fills each freed block with the pattern and holds it in s_kept instead, and the check's
 * destructor gives them back. All the shared state is read and changed under s_lock.
 */
#include "FreedMemoryCheck.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
const BYTE FREED_PATTERN = 0xDB;
// Past this many kept blocks, deletes free at once again and go unchecked.
const size_t MAX_KEPT = 16384;

// Each block carries its size in front, so that a free knows what to fill.
struct alignas(16) BLOCK_HEADER
{
    // alignas(16) makes the header 16 bytes, so the pointer handed out keeps the alignment malloc
    // gives.
    size_t cb;
};

SRWLOCK s_lock = SRWLOCK_INIT;
bool s_bChecking = false;
BLOCK_HEADER* s_kept[MAX_KEPT];
size_t s_nKept = 0;

BLOCK_HEADER* HeaderOf(void* p)
{
    return static_cast<BLOCK_HEADER*>(p) - 1;
}

BYTE* UserBytes(BLOCK_HEADER* pHeader)
{
    return reinterpret_cast<BYTE*>(pHeader + 1);
}

// True when the block was kept for the check.
bool Keep(BLOCK_HEADER* pHeader)
{
    AcquireSRWLockExclusive(&s_lock);
    const bool bKeep = s_bChecking && s_nKept < MAX_KEPT;
    if (bKeep)
    {
        memset(UserBytes(pHeader), FREED_PATTERN, pHeader->cb);
        s_kept[s_nKept++] = pHeader;
    }
    ReleaseSRWLockExclusive(&s_lock);
    return bKeep;
}
} // namespace

void* operator new(size_t cb)
{
    // The size is stored so a later Keep knows how many bytes to fill; a failed malloc throws as
    // the standard new does.
    auto* pHeader = static_cast<BLOCK_HEADER*>(malloc(sizeof(BLOCK_HEADER) + cb));
    if (pHeader == nullptr)
        throw std::bad_alloc();
    pHeader->cb = cb;
    return pHeader + 1;
}

void operator delete(void* p) noexcept
{
    if (p == nullptr)
        return;
    BLOCK_HEADER* pHeader = HeaderOf(p);
    if (!Keep(pHeader))
        free(pHeader);
}

// The sized form forwards, so both forms share the keep-or-free choice.
void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

CFreedMemoryCheck::CFreedMemoryCheck()
{
    AcquireSRWLockExclusive(&s_lock);
    s_bChecking = true;
    ReleaseSRWLockExclusive(&s_lock);
}

CFreedMemoryCheck::~CFreedMemoryCheck()
{
    AcquireSRWLockExclusive(&s_lock);
    s_bChecking = false;
    // With s_bChecking false, later deletes go straight to free.
    for (size_t i = 0; i < s_nKept; ++i)
        free(s_kept[i]);
    s_nKept = 0;
    ReleaseSRWLockExclusive(&s_lock);
}

size_t CFreedMemoryCheck::Kept() const
{
    AcquireSRWLockShared(&s_lock);
    const size_t n = s_nKept;
    ReleaseSRWLockShared(&s_lock);
    return n;
}

size_t CFreedMemoryCheck::WrittenAfterFree() const
{
    size_t nWritten = 0;
    AcquireSRWLockShared(&s_lock);
    for (size_t i = 0; i < s_nKept; ++i)
    {
        const BYTE* p = UserBytes(s_kept[i]);
        for (size_t k = 0; k < s_kept[i]->cb; ++k)
        {
            // Counts blocks, not bytes: one block with three changed bytes adds 1.
            if (p[k] != FREED_PATTERN)
            {
                ++nWritten;
                break;
            }
        }
    }
    ReleaseSRWLockShared(&s_lock);
    return nWritten;
}
