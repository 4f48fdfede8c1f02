#pragma once

// What a process holds, sampled from outside: kernel handles, GDI and USER
// objects, private bytes and working set. Where Wine leaves a system query
// unanswered (GetGuiResources, PrivateUsage, GetProcessHandleCount) the
// figure comes from the nearest source that Wine keeps: the handle values
// its handle table can hold, each tried, the process's GDI handle table, its
// windows, its committed private memory.

#include <windows.h>

#include <string>

struct CProcessSample
{
    DWORD dwHandles = 0;
    DWORD dwGdiObjects = 0;
    DWORD dwUserObjects = 0; // windows of the process where USER counts are not given
    SIZE_T cbPrivate = 0;
    SIZE_T cbWorkingSet = 0;
    SIZE_T cbPeakWorkingSet = 0;
};

CProcessSample SampleProcess(HANDLE hProcess, DWORD dwProcessId);
// The memory figures alone: far fewer system calls, for sampling often.
CProcessSample SampleMemory(HANDLE hProcess);

// Where each figure came from on this system, e.g. "handles: GetProcessHandleCount".
std::string DescribeSources(HANDLE hProcess);
