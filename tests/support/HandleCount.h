#pragma once

#include <windows.h>

// A handle the process still knows: neither 0, INVALID_HANDLE_VALUE nor closed.
bool IsOpenHandle(HANDLE h);

// Handles this process holds now. GetProcessHandleCount when it answers;
// Wine's always reports 0, so then the system's handle table is counted.
DWORD CountProcessHandles();
