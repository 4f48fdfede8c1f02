#pragma once

#include <windows.h>

// A handle the process still knows: neither 0, INVALID_HANDLE_VALUE nor closed.
bool IsOpenHandle(HANDLE h);

// A handle of the caller's own to the same object (0 on failure): keeps the
// object to look at after its other handles are closed.
HANDLE DuplicateOf(HANDLE h);

// Whether nobody owns the mutex and no owner let it go without releasing it
// (abandoned). Asked of the system without a wait: no thread is made, so
// handle counts around it stay exact.
bool IsMutexFree(HANDLE hMutex);

// Handles this process holds now. GetProcessHandleCount when it answers;
// Wine's always reports 0, so then every value the process's handle table
// can hold is tried.
DWORD CountProcessHandles();
// The same for another process, opened with PROCESS_QUERY_INFORMATION and
// PROCESS_DUP_HANDLE.
DWORD CountProcessHandles(HANDLE hProcess, DWORD dwProcessId);

// GDI objects this process holds now. GetGuiResources when it answers; Wine's
// does not, so then the process's GDI handle table is counted.
DWORD CountGdiObjects();
