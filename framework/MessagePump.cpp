#include "MessagePump.h"

#include "Object.h"
#include "TempObjects.h"
#include "Wnd.h"

namespace
{
CMessagePump::PFN_GETMESSAGE s_pfnGetMessage = &::GetMessageW;
} // namespace

CMessagePump::EEnd CMessagePump::Run(MSG* pMsg)
{
    while (!m_continue || m_continue())
    {
        if (!::PeekMessageW(pMsg, nullptr, 0, 0, PM_NOREMOVE))
        {
            if (m_onIdle)
                m_onIdle();
            CTempObjects::DeleteAll();
            ::WaitMessage();
            continue;
        }
        // -1: the queue can't be read; what the call left in the MSG is no message.
        const BOOL bResult = s_pfnGetMessage(pMsg, nullptr, 0, 0);
        if (bResult == -1)
            return endFailed;
        if (!bResult)
            return endQuit;
        if (!PreTranslate(pMsg))
        {
            ::TranslateMessage(pMsg);
            ::DispatchMessageW(pMsg);
        }
    }
    return endStopped;
}

// Pre-translation runs outside any window procedure: whatever it throws
// stops here, as it would at a window, and the message is taken as consumed
// (half a pre-translation already acted on it).
BOOL CMessagePump::PreTranslate(MSG* pMsg)
{
    const HWND hWndStop = m_stopWindow ? m_stopWindow() : nullptr;
    BOOL bConsumed = FALSE;
    if (!AfxCallStoppingExceptions([&] { bConsumed = CWnd::WalkPreTranslateTree(hWndStop, pMsg); }))
        return TRUE;
    return bConsumed;
}

CMessagePump::PFN_GETMESSAGE CMessagePump::SetGetMessage(PFN_GETMESSAGE pfnGetMessage)
{
    const PFN_GETMESSAGE pfnOld = s_pfnGetMessage;
    s_pfnGetMessage = pfnGetMessage ? pfnGetMessage : &::GetMessageW;
    return pfnOld;
}
