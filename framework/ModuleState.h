#pragma once

#include <windows.h>

// The modules the program's code and resources come from. Kept apart from the
// application object, so strings and dialogs load resources without it.

// The program's module: the one the entry was given, else the executable.
HINSTANCE AfxGetInstanceHandle();
void AfxSetInstanceHandle(HINSTANCE hInstance);
// The module resources load from: the language module once one is set, else
// the program's module.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hResource);
