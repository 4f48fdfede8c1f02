#include "HandleCount.h"

#include <winternl.h>

#include <vector>

namespace
{
const ULONG SYSTEM_EXTENDED_HANDLE_INFORMATION = 64;
const LONG STATUS_INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004);

struct HANDLE_ENTRY_EX
{
    PVOID pObject;
    ULONG_PTR nProcessId;
    ULONG_PTR nHandleValue;
    ULONG dwGrantedAccess;
    USHORT wCreatorBackTraceIndex;
    USHORT wObjectTypeIndex;
    ULONG dwHandleAttributes;
    ULONG dwReserved;
};

struct HANDLE_TABLE_EX
{
    ULONG_PTR nHandles;
    ULONG_PTR nReserved;
    HANDLE_ENTRY_EX entries[1];
};

using NtQuerySystemInformationFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

DWORD CountFromSystemTable(ULONG_PTR nProcessId)
{
    const auto pQuery = reinterpret_cast<NtQuerySystemInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (pQuery == nullptr)
        return 0;
    std::vector<BYTE> buffer(1 << 20);
    ULONG cbNeeded = 0;
    LONG status;
    while ((status = pQuery(SYSTEM_EXTENDED_HANDLE_INFORMATION, buffer.data(), static_cast<ULONG>(buffer.size()),
                            &cbNeeded)) == STATUS_INFO_LENGTH_MISMATCH)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return 0;
    const auto* pTable = reinterpret_cast<const HANDLE_TABLE_EX*>(buffer.data());
    DWORD dwCount = 0;
    for (ULONG_PTR i = 0; i < pTable->nHandles; ++i)
        dwCount += pTable->entries[i].nProcessId == nProcessId;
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
    return CountFromSystemTable(dwProcessId);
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
