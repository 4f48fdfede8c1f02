#include "TolvaneApp.h"

#include "TolvaneDlg.h"

namespace
{
// No namespace prefix: the guard holds within the user's logon only.
const wchar_t SINGLETON_MUTEX_NAME[] = L"Tolvane_Singleton_Mutex";
const wchar_t REGISTRY_KEY_NAME[] = L"{550E8400-E29B-41D4-A716-446655440000}";
} // namespace

BEGIN_MESSAGE_MAP(CTolvaneApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CTolvaneApp::CTolvaneApp()
{
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

BOOL CTolvaneApp::InitInstance()
{
    // The handle stays open, unreleased, until the process ends.
    ::CreateMutexW(nullptr, TRUE, SINGLETON_MUTEX_NAME);
    if (::GetLastError() == ERROR_ALREADY_EXISTS)
        return FALSE;

    INITCOMMONCONTROLSEX initCtrls = {};
    initCtrls.dwSize = sizeof(initCtrls);
    initCtrls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&initCtrls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    CShellManager* pShellManager = new CShellManager;
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
    SetRegistryKey(REGISTRY_KEY_NAME);

    CTolvaneDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // Cleared by the framework when the window went; here too when it never came.
    if (m_pMainWnd == &dlg)
        m_pMainWnd = nullptr;

    delete pShellManager;
    ControlBarCleanUp();
    return FALSE;
}
