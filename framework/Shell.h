#pragma once

#include "CmdTarget.h"

// Framework services the application sets up at start-up. The program's
// dialogs use none of them further; each keeps what it is given.

// Installs the default control-container manager (the dialogs host no
// embedded controls).
void AfxEnableControlContainer();
BOOL AfxIsControlContainerEnabled();

class CShellManager : public CObject
{
public:
    // Becomes the framework's shell manager until it is destroyed.
    CShellManager();
    ~CShellManager() override;
    CShellManager(const CShellManager&) = delete;
    CShellManager& operator=(const CShellManager&) = delete;
};

// The framework's shell manager, or nullptr.
CShellManager* AfxGetShellManager();

class CMFCVisualManager : public CObject
{
    DECLARE_DYNAMIC(CMFCVisualManager)
public:
    // Chooses the class of the framework's visual manager.
    static void SetDefaultManager(CRuntimeClass* pRTI);
    static CRuntimeClass* GetDefaultManagerClass();
};

class CMFCVisualManagerWindows : public CMFCVisualManager
{
    DECLARE_DYNAMIC(CMFCVisualManagerWindows)
};

// Releases the framework's shared drawing data: the visual manager choice.
void ControlBarCleanUp();
