#pragma once

#include <windows.h>

// Spins on the performance counter for at least dMs milliseconds; returns at
// once when the counter is unavailable. Handles no messages.
void DelayMs(double dMs);

// The counter DelayMs reads: the system's performance counter unless a test
// has put a counter of its own in its place.
struct DELAY_COUNTER
{
    BOOL(WINAPI* pfnFrequency)(LARGE_INTEGER*);
    BOOL(WINAPI* pfnCount)(LARGE_INTEGER*);
};

// Puts a counter in place of the one DelayMs reads; returns the one it replaces.
DELAY_COUNTER SetDelayCounter(const DELAY_COUNTER& counter);
