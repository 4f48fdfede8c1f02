#pragma once

#include "CmdTarget.h"
#include "String.h"

class CWnd;

const DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

#ifndef ID_HELP
#define ID_HELP 0xE146
#endif

class CWinThread : public CCmdTarget
{
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread() : m_pMainWnd(nullptr) {}

    // The main window; cleared by the framework when its window is destroyed.
    CWnd* m_pMainWnd;

    virtual BOOL InitInstance();
    // The thread's message loop, then ExitInstance.
    virtual int Run();
    virtual int ExitInstance();
};

// The application object: one global instance, constructed before the entry
// function runs.
class CWinApp : public CWinThread
{
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCWSTR pszAppName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance;
    LPWSTR m_lpCmdLine;
    int m_nCmdShow;
    CString m_strAppName;
    CString m_strRegistryKey;
    CString m_strProfileName;
    DWORD m_dwRestartManagerSupportFlags;
    // The language resource module, when one was found at start-up.
    HINSTANCE m_hLangResourceDLL;

    // Loads the language resource module and registers the process with the
    // restart manager when restart support is asked for.
    BOOL InitInstance() override;
    int ExitInstance() override;

    // The arguments the restart manager gives a restarted instance.
    static CString BuildRestartArguments(LPCWSTR pszCmdLine, const GUID& guid);

    void SetRegistryKey(LPCWSTR pszRegistryKey);
    void OnHelp();

protected:
    virtual HINSTANCE LoadAppLangResourceDLL();

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
// Sets up the framework and runs the application object.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);
