#include "HandleCount.h"

#include <winternl.h>

#include <vector>

namespace
{
const ULONG SYSTEM_PROCESS_INFORMATION_CLASS = 5;
const LONG STATUS_INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004);
const ULONG_PTR HANDLE_VALUE_STEP = 4;

using NtQuerySystemInformationFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

// The process list's handle figure for the process (0 when not listed). On
// Wine it is the size of the process's handle table, not the handles in it:
// every handle value is a multiple of 4, from 4 up to 4 times it. The
// system-wide handle table is not asked: Wine's server can crash answering
// it while a process starts.
DWORD HandleTableSize(DWORD dwProcessId)
{
    const auto pQuery = reinterpret_cast<NtQuerySystemInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (pQuery == nullptr)
        return 0;
    std::vector<BYTE> buffer(1 << 18);
    ULONG cbNeeded = 0;
    LONG status;
    while ((status = pQuery(SYSTEM_PROCESS_INFORMATION_CLASS, buffer.data(), static_cast<ULONG>(buffer.size()),
                            &cbNeeded)) == STATUS_INFO_LENGTH_MISMATCH)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return 0;
    for (size_t offset = 0;;)
    {
        const auto* pEntry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(buffer.data() + offset);
        if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pEntry->UniqueProcessId)) == dwProcessId)
            return pEntry->HandleCount;
        if (pEntry->NextEntryOffset == 0)
            return 0;
        offset += pEntry->NextEntryOffset;
    }
}

// Whether the value names a handle of the process: asked of our own handles
// directly; another process's handle is duplicated into ours and let go.
bool IsHandleOf(HANDLE hProcess, HANDLE hValue)
{
    if (hProcess == GetCurrentProcess())
        return IsOpenHandle(hValue);
    HANDLE hCopy = nullptr;
    if (!DuplicateHandle(hProcess, hValue, GetCurrentProcess(), &hCopy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    CloseHandle(hCopy);
    return true;
}

// Handles found by trying every value the process's handle table can hold.
DWORD CountByProbing(HANDLE hProcess, DWORD dwProcessId)
{
    const ULONG_PTR nEnd = (static_cast<ULONG_PTR>(HandleTableSize(dwProcessId)) + 1) * HANDLE_VALUE_STEP;
    DWORD dwCount = 0;
    for (ULONG_PTR nValue = HANDLE_VALUE_STEP; nValue < nEnd; nValue += HANDLE_VALUE_STEP)
        dwCount += IsHandleOf(hProcess, reinterpret_cast<HANDLE>(nValue));
    return dwCount;
}
} // namespace

bool IsOpenHandle(HANDLE h)
{
    DWORD dwFlags = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetHandleInformation(h, &dwFlags) != 0;
}

HANDLE DuplicateOf(HANDLE h)
{
    HANDLE hCopy = nullptr;
    const HANDLE hProcess = GetCurrentProcess();
    return DuplicateHandle(hProcess, h, hProcess, &hCopy, 0, FALSE, DUPLICATE_SAME_ACCESS) ? hCopy : nullptr;
}

bool IsMutexFree(HANDLE hMutex)
{
    struct MUTANT_BASIC_INFORMATION
    {
        LONG nCurrentCount; // 1: not owned
        BOOLEAN bOwnedByCaller;
        BOOLEAN bAbandoned;
    } info = {};
    using NtQueryMutantFn = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    static const auto pQuery = reinterpret_cast<NtQueryMutantFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryMutant")));
    return pQuery != nullptr && pQuery(hMutex, 0, &info, sizeof(info), nullptr) == 0 && info.nCurrentCount == 1 &&
           !info.bAbandoned;
}

DWORD CountProcessHandles()
{
    return CountProcessHandles(GetCurrentProcess(), GetCurrentProcessId());
}

DWORD CountProcessHandles(HANDLE hProcess, DWORD dwProcessId)
{
    DWORD dwCount = 0;
    if (GetProcessHandleCount(hProcess, &dwCount) && dwCount != 0)
        return dwCount;
    return CountByProbing(hProcess, dwProcessId);
}

namespace
{
// One row of the GDI handle table the process environment block points to.
struct GDI_TABLE_ENTRY
{
    ULONG64 nKernelObject;
    USHORT wProcessId;
    USHORT wCount;
    USHORT wUpper;
    UCHAR nType;
    UCHAR nFlags;
    ULONG64 nUserObject;
};
static_assert(sizeof(GDI_TABLE_ENTRY) == 24, "64-bit table row");

const size_t PEB_GDI_HANDLE_TABLE_OFFSET = 0xF8;
const DWORD GDI_TABLE_ROWS = 0x10000;

using NtQueryInformationProcessFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

DWORD CountFromGdiTable()
{
    const auto pQuery = reinterpret_cast<NtQueryInformationProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION info = {};
    if (pQuery == nullptr || pQuery(GetCurrentProcess(), ProcessBasicInformation, &info, sizeof(info), nullptr) != 0)
        return 0;
    const BYTE* pPeb = reinterpret_cast<const BYTE*>(info.PebBaseAddress);
    const auto* pTable = *reinterpret_cast<const GDI_TABLE_ENTRY* const*>(pPeb + PEB_GDI_HANDLE_TABLE_OFFSET);
    if (pTable == nullptr)
        return 0;
    DWORD dwCount = 0;
    for (DWORD i = 0; i < GDI_TABLE_ROWS; ++i)
        dwCount += pTable[i].nType != 0;
    return dwCount;
}
} // namespace

DWORD CountGdiObjects()
{
    const DWORD dwCount = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    return dwCount != 0 ? dwCount : CountFromGdiTable();
}
