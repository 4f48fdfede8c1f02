// A language resource module whose code leaves a mark when it runs.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH)
        CreateEventW(nullptr, TRUE, TRUE, L"TolvaneLangProbeRan");
    return TRUE;
}
