#pragma once

#include <windows.h>

// Handles this process holds now. GetProcessHandleCount when it answers;
// Wine's always reports 0, so then the system's handle table is counted.
DWORD CountProcessHandles();
// The same for another process, opened with PROCESS_QUERY_INFORMATION.
DWORD CountProcessHandles(HANDLE hProcess, DWORD dwProcessId);
