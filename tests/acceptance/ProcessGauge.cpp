/*
 * Samples another process's kernel handles, GDI and USER objects and memory from outside it. Each
 * GUI or private-bytes figure comes from the system query first; where that answers zero, the code
 * counts instead: GDI cells read from the process's own handle table, its windows on the desktop,
 * or its committed private regions. DescribeSources repeats the same zero tests to say which
 * source each figure would take.
 */
#include "ProcessGauge.h"

#include "tests/support/HandleCount.h"

#include <psapi.h>
#include <winternl.h>

#include <vector>

namespace
{
// The GDI handle table that the process environment block points to: one
// cell per handle, its type non-zero while the object lives.
const size_t PEB_GDI_TABLE_OFFSET = 0xF8;
const size_t GDI_TABLE_CELLS = 0x10000;

struct GDI_TABLE_CELL
{
    ULONGLONG qwKernel;
    USHORT wProcessId;
    USHORT wCount;
    USHORT wUpper;
    USHORT wType;
    ULONGLONG qwUser;
};

// Live GDI objects, or 0 when any step fails. The PEB address comes from
// NtQueryInformationProcess, and the table pointer is read at the offset within it. Then all 65536
// cells, 24 bytes each here (about 1.5 MB), are copied in one read, and cells with a non-zero type
// are counted.
DWORD CountGdiCells(HANDLE hProcess)
{
    PROCESS_BASIC_INFORMATION info = {};
    ULONG cb = 0;
    if (NtQueryInformationProcess(hProcess, ProcessBasicInformation, &info, sizeof(info), &cb) != 0)
        return 0;
    ULONGLONG qwTable = 0;
    SIZE_T cbRead = 0;
    if (!ReadProcessMemory(hProcess, reinterpret_cast<BYTE*>(info.PebBaseAddress) + PEB_GDI_TABLE_OFFSET, &qwTable,
                           sizeof(qwTable), &cbRead) ||
        qwTable == 0)
        return 0;
    std::vector<GDI_TABLE_CELL> cells(GDI_TABLE_CELLS);
    if (!ReadProcessMemory(hProcess, reinterpret_cast<void*>(qwTable), cells.data(),
                           cells.size() * sizeof(GDI_TABLE_CELL), &cbRead))
        return 0;
    DWORD dwCount = 0;
    for (const GDI_TABLE_CELL& cell : cells)
        dwCount += cell.wType != 0;
    return dwCount;
}

struct CWindowCount
{
    DWORD dwProcessId;
    DWORD dwCount;
};

BOOL CALLBACK CountChild(HWND hWnd, LPARAM lParam);

// Counts a top-level window only when its thread belongs to the process, then every window below
// it. It always returns TRUE, so every top-level window is visited.
BOOL CALLBACK CountTopLevel(HWND hWnd, LPARAM lParam)
{
    auto* pCount = reinterpret_cast<CWindowCount*>(lParam);
    DWORD dwOwner = 0;
    GetWindowThreadProcessId(hWnd, &dwOwner);
    if (dwOwner == pCount->dwProcessId)
    {
        ++pCount->dwCount;
        EnumChildWindows(hWnd, &CountChild, lParam);
    }
    return TRUE;
}

BOOL CALLBACK CountChild(HWND, LPARAM lParam)
{
    ++reinterpret_cast<CWindowCount*>(lParam)->dwCount;
    return TRUE;
}

DWORD CountWindows(DWORD dwProcessId)
{
    CWindowCount count = {dwProcessId, 0};
    EnumWindows(&CountTopLevel, reinterpret_cast<LPARAM>(&count));
    return count.dwCount;
}

// Committed private memory, summed over the process's address space.
SIZE_T CommittedPrivate(HANDLE hProcess)
{
    // Walks regions upward from address 0, each query returning the region that holds p. For
    // example, a 0x1000-byte region at 0x10000 leads to the next query at 0x11000. The loop ends
    // when the query fails past the last region, or when the end would not move forward.
    SIZE_T cbTotal = 0;
    const BYTE* p = nullptr;
    MEMORY_BASIC_INFORMATION mbi = {};
    while (VirtualQueryEx(hProcess, p, &mbi, sizeof(mbi)) == sizeof(mbi))
    {
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE)
            cbTotal += mbi.RegionSize;
        const BYTE* pNext = static_cast<const BYTE*>(mbi.BaseAddress) + mbi.RegionSize;
        if (pNext <= p)
            break;
        p = pNext;
    }
    return cbTotal;
}

PROCESS_MEMORY_COUNTERS_EX MemoryCounters(HANDLE hProcess)
{
    // The call's result is not checked; fields start at zero, and callers read a zero PrivateUsage
    // as unanswered.
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    return counters;
}
} // namespace

CProcessSample SampleProcess(HANDLE hProcess, DWORD dwProcessId)
{
    CProcessSample sample;
    sample.dwHandles = CountProcessHandles(hProcess, dwProcessId);
    sample.dwGdiObjects = GetGuiResources(hProcess, GR_GDIOBJECTS);
    // The fallback runs only on a 0 answer, so a process that truly holds no GDI objects is
    // counted again the fallback way; the USER count below works the same.
    if (sample.dwGdiObjects == 0)
        sample.dwGdiObjects = CountGdiCells(hProcess);
    sample.dwUserObjects = GetGuiResources(hProcess, GR_USEROBJECTS);
    if (sample.dwUserObjects == 0)
        sample.dwUserObjects = CountWindows(dwProcessId);
    const CProcessSample memory = SampleMemory(hProcess);
    sample.cbPrivate = memory.cbPrivate;
    sample.cbWorkingSet = memory.cbWorkingSet;
    sample.cbPeakWorkingSet = memory.cbPeakWorkingSet;
    return sample;
}

CProcessSample SampleMemory(HANDLE hProcess)
{
    CProcessSample sample;
    const PROCESS_MEMORY_COUNTERS_EX counters = MemoryCounters(hProcess);
    sample.cbPrivate = counters.PrivateUsage != 0 ? counters.PrivateUsage : CommittedPrivate(hProcess);
    sample.cbWorkingSet = counters.WorkingSetSize;
    sample.cbPeakWorkingSet = counters.PeakWorkingSetSize;
    return sample;
}

std::string DescribeSources(HANDLE hProcess)
{
    DWORD dwHandles = 0;
    const bool bHandles = GetProcessHandleCount(hProcess, &dwHandles) && dwHandles != 0;
    const bool bGdi = GetGuiResources(hProcess, GR_GDIOBJECTS) != 0;
    const bool bUser = GetGuiResources(hProcess, GR_USEROBJECTS) != 0;
    const bool bPrivate = MemoryCounters(hProcess).PrivateUsage != 0;
    return std::string("handles: ") + (bHandles ? "GetProcessHandleCount" : "every value of its handle table probed") +
           "; GDI: " + (bGdi ? "GetGuiResources" : "process GDI handle table") +
           "; USER: " + (bUser ? "GetGuiResources" : "windows of the process") +
           "; private bytes: " + (bPrivate ? "PrivateUsage" : "committed private memory (VirtualQueryEx)");
}
