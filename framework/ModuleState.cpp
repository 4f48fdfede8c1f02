#include "ModuleState.h"

namespace
{
HINSTANCE s_hInstance = nullptr;
HINSTANCE s_hResource = nullptr;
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
