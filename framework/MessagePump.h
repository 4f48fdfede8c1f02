#pragma once

#include <windows.h>

#include <functional>

// The thread's one message pump: the application's loop and every modal loop
// run through it. With the queue empty, the loop's idle work runs, the
// temporary wrappers go and the thread sleeps until a message arrives. Each
// message is offered to PreTranslateMessage of its window and of its parents
// up to the loop's stop window, then translated and dispatched.
class CMessagePump
{
public:
    // How a run ended: the loop's own condition, WM_QUIT (left in the MSG), or
    // a GetMessageW that failed (nothing of it dispatched).
    enum EEnd
    {
        endStopped,
        endQuit,
        endFailed
    };

    // Asked before each message; without it the pump runs until WM_QUIT.
    std::function<BOOL()> m_continue;
    // The loop's own idle work, before the thread sleeps.
    std::function<void()> m_onIdle;
    // Where the PreTranslateMessage walk stops; without it, at the top.
    std::function<HWND()> m_stopWindow;

    EEnd Run(MSG* pMsg);

    // The call that takes messages off the queue: GetMessageW unless another
    // is set (tests feed the pump through it). Returns the one it replaces.
    typedef BOOL(WINAPI* PFN_GETMESSAGE)(LPMSG pMsg, HWND hWnd, UINT nFirst, UINT nLast);
    static PFN_GETMESSAGE SetGetMessage(PFN_GETMESSAGE pfnGetMessage);

private:
    // TRUE when the message was consumed before translation.
    BOOL PreTranslate(MSG* pMsg);
};
