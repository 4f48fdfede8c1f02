#pragma once

#include <windows.h>

// What the framework keeps for the running program: the modules its code and
// resources come from, and where its main window is named. Kept apart from
// the application object, so strings and the window procedure don't need it.

class CWnd;

// The program's module: the one the entry was given, else the executable.
HINSTANCE AfxGetInstanceHandle();
void AfxSetInstanceHandle(HINSTANCE hInstance);
// The module resources load from: the language module once one is set, else
// the program's module.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hResource);

// The running application's main-window pointer (its m_pMainWnd), set by the
// application object; the window procedure clears it there as that window goes.
void AfxSetMainWndSlot(CWnd** ppMainWnd);
void AfxForgetMainWnd(const CWnd* pWnd);
