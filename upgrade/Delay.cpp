#include "Delay.h"

#include <windows.h>

void DelayMs(double dMs)
{
    LARGE_INTEGER frequency;
    if (!::QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0)
        return;

    LARGE_INTEGER start;
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&start);
    do
        ::QueryPerformanceCounter(&now);
    while (static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart) < dMs);
}
