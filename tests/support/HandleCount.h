#pragma once

#include <windows.h>

// Handles this process holds now. GetProcessHandleCount when it answers;
// Wine's always reports 0, so then the system's handle table is counted.
DWORD CountProcessHandles();
