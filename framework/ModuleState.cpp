/*
 * Keeps the program's module handles and a pointer to the application's main-window slot in
 * file-scope statics; each handle getter falls back to the next module when its own is unset.
 */
#include "ModuleState.h"

namespace
{
HINSTANCE s_hInstance = nullptr;
HINSTANCE s_hResource = nullptr;
CWnd** s_ppMainWnd = nullptr;
} // namespace

HINSTANCE AfxGetInstanceHandle()
{
    return s_hInstance ? s_hInstance : ::GetModuleHandleW(nullptr);
}

void AfxSetInstanceHandle(HINSTANCE hInstance)
{
    s_hInstance = hInstance;
}

HINSTANCE AfxGetResourceHandle()
{
    return s_hResource ? s_hResource : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE hResource)
{
    s_hResource = hResource;
}

void AfxSetMainWndSlot(CWnd** ppMainWnd)
{
    s_ppMainWnd = ppMainWnd;
}

void AfxForgetMainWnd(const CWnd* pWnd)
{
    // Clears the slot only while it still names this window, so destroying any other window leaves
    // the main window set.
    if (s_ppMainWnd && *s_ppMainWnd == pWnd)
        *s_ppMainWnd = nullptr;
}
