/*
 * Points framework resource lookups at a program module for tests, either by loading the program
 * file as a data-only image or by using a given handle. The destructor frees only a module it
 * owns.
 */
#include "ProgramResources.h"

#include "AppTestSupport.h"
#include "framework/Framework.h"

#include <commctrl.h>

namespace
{
void InitControls()
{
    // Registers the standard control classes, so that dialogs built from these resources can
    // create their controls.
    INITCOMMONCONTROLSEX init = {sizeof(init), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&init);
}
} // namespace

CProgramResources::CProgramResources()
    : m_hModule(::LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)),
      m_bOwned(true)
{
    InitControls();
    AfxSetResourceHandle(m_hModule);
}

CProgramResources::CProgramResources(HINSTANCE hModule) : m_hModule(hModule)
{
    InitControls();
    AfxSetResourceHandle(m_hModule);
}

CProgramResources::~CProgramResources()
{
    AfxSetResourceHandle(nullptr);
    // A failed load leaves a null handle, which is skipped here.
    if (m_bOwned && m_hModule)
        ::FreeLibrary(m_hModule);
}
