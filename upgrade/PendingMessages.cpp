/*
 * Drains the calling thread's message queue without blocking, dispatching each message.
 */
#include "PendingMessages.h"

#include <windows.h>

void HandlePendingMessages()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}
