/*
 * Holds the start-up service choices in file-scope statics: a control-container flag, the most
 * recently constructed shell manager and the chosen visual-manager class.
 */
#include "Shell.h"

namespace
{
BOOL s_bControlContainer = FALSE;
CShellManager* s_pShellManager = nullptr;
CRuntimeClass* s_pVisualManagerClass = nullptr;
} // namespace

void AfxEnableControlContainer()
{
    s_bControlContainer = TRUE;
}

BOOL AfxIsControlContainerEnabled()
{
    return s_bControlContainer;
}

CShellManager::CShellManager()
{
    s_pShellManager = this;
}

CShellManager::~CShellManager()
{
    // Clears the pointer only while this object is still the registered one, so destroying an
    // older manager leaves a newer one in place.
    if (s_pShellManager == this)
        s_pShellManager = nullptr;
}

CShellManager* AfxGetShellManager()
{
    return s_pShellManager;
}

IMPLEMENT_DYNAMIC(CMFCVisualManager, CObject)
IMPLEMENT_DYNAMIC(CMFCVisualManagerWindows, CMFCVisualManager)

void CMFCVisualManager::SetDefaultManager(CRuntimeClass* pRTI)
{
    s_pVisualManagerClass = pRTI;
}

CRuntimeClass* CMFCVisualManager::GetDefaultManagerClass()
{
    return s_pVisualManagerClass;
}

void ControlBarCleanUp()
{
    s_pVisualManagerClass = nullptr;
}
