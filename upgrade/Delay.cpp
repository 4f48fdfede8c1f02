/*
 * Busy-waits on a swappable pair of counter functions, which are the system performance counter
 * unless SetDelayCounter has put another pair in place.
 */
#include "Delay.h"

namespace
{
DELAY_COUNTER g_counter = {&::QueryPerformanceFrequency, &::QueryPerformanceCounter};
} // namespace

void DelayMs(double dMs)
{
    LARGE_INTEGER frequency;
    if (!g_counter.pfnFrequency(&frequency) || frequency.QuadPart == 0)
        return;

    LARGE_INTEGER start;
    LARGE_INTEGER now;
    g_counter.pfnCount(&start);
    // Elapsed milliseconds are ticks times 1000 over the frequency: 5000 ticks at 1,000,000 Hz is
    // 5 ms.
    do
        g_counter.pfnCount(&now);
    while (static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart) < dMs);
}

DELAY_COUNTER SetDelayCounter(const DELAY_COUNTER& counter)
{
    const DELAY_COUNTER previous = g_counter;
    g_counter = counter;
    return previous;
}
