#include "WinApp.h"

#include "MessagePump.h"
#include "ModuleState.h"
#include "Wnd.h"

#include <objbase.h>

#include <string>

namespace
{
CWinApp* s_pApp = nullptr;

const wchar_t RESTART_SWITCH[] = L" /RestartByRestartManager:";

std::wstring ModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD dwLength = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (dwLength == 0)
            return std::wstring();
        if (dwLength < path.size())
        {
            path.resize(dwLength);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The executable's path without its extension.
std::wstring ModuleStem()
{
    std::wstring path = ModulePath();
    const size_t nSlash = path.find_last_of(L"\\/");
    const size_t nDot = path.find_last_of(L'.');
    if (nDot != std::wstring::npos && (nSlash == std::wstring::npos || nDot > nSlash))
        path.resize(nDot);
    return path;
}

std::wstring LanguageAbbreviation(LANGID langId)
{
    wchar_t szName[16] = {};
    if (!::GetLocaleInfoW(MAKELCID(langId, SORT_DEFAULT), LOCALE_SABBREVLANGNAME, szName, 16))
        return std::wstring();
    return szName;
}
} // namespace

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

BOOL CWinThread::InitInstance()
{
    return FALSE;
}

int CWinThread::Run()
{
    CMessagePump pump;
    pump.m_stopWindow = [this] { return m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr; };
    MSG msg = {};
    const CMessagePump::EEnd end = pump.Run(&msg);
    ExitInstance();
    // A queue that can't be read ends the program as a failure.
    return end == CMessagePump::endQuit ? static_cast<int>(msg.wParam) : -1;
}

int CWinThread::ExitInstance()
{
    return 0;
}

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCWSTR pszAppName)
    : m_hInstance(nullptr), m_lpCmdLine(nullptr), m_nCmdShow(SW_SHOWNORMAL), m_strAppName(pszAppName),
      m_dwRestartManagerSupportFlags(0), m_hLangResourceDLL(nullptr)
{
    s_pApp = this;
    AfxSetMainWndSlot(&m_pMainWnd);
}

CWinApp::~CWinApp()
{
    if (s_pApp == this)
    {
        s_pApp = nullptr;
        AfxSetMainWndSlot(nullptr);
    }
}

BOOL CWinApp::InitInstance()
{
    m_hLangResourceDLL = LoadAppLangResourceDLL();
    if (m_hLangResourceDLL)
        AfxSetResourceHandle(m_hLangResourceDLL);

    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART)
    {
        GUID guid = {};
        ::CoCreateGuid(&guid);
        CString strArguments = BuildRestartArguments(m_lpCmdLine, guid);
        ::RegisterApplicationRestart(strArguments, 0);
    }
    return TRUE;
}

int CWinApp::ExitInstance()
{
    if (m_hLangResourceDLL)
    {
        if (AfxGetResourceHandle() == m_hLangResourceDLL)
            AfxSetResourceHandle(m_hInstance);
        ::FreeLibrary(m_hLangResourceDLL);
        m_hLangResourceDLL = nullptr;
    }
    return CWinThread::ExitInstance();
}

CString CWinApp::BuildRestartArguments(LPCWSTR pszCmdLine, const GUID& guid)
{
    wchar_t szGuid[40] = {};
    ::StringFromGUID2(guid, szGuid, 40);
    CString strArguments(pszCmdLine);
    strArguments += RESTART_SWITCH;
    strArguments += szGuid;
    return strArguments;
}

// The language resource module lies beside the executable and is named after
// it: <executable name without extension><XXX>.dll, where XXX is the
// three-letter abbreviation of a language (LOCALE_SABBREVLANGNAME). The
// languages are tried in this order: the user's UI language, the same language
// with its default sublanguage, the system's UI language, the same with its
// default sublanguage, and last the fixed name LOC. The first that loads wins.
//
// The module is mapped as a resource-only data file: none of its code runs,
// not even its entry point, whatever the file holds.
HINSTANCE CWinApp::LoadAppLangResourceDLL()
{
    const std::wstring stem = ModuleStem();
    if (stem.empty())
        return nullptr;

    const LANGID userLang = ::GetUserDefaultUILanguage();
    const LANGID systemLang = ::GetSystemDefaultUILanguage();
    const LANGID langIds[] = {userLang, MAKELANGID(PRIMARYLANGID(userLang), SUBLANG_DEFAULT), systemLang,
                              MAKELANGID(PRIMARYLANGID(systemLang), SUBLANG_DEFAULT)};
    std::wstring names[5];
    for (int i = 0; i < 4; ++i)
        names[i] = LanguageAbbreviation(langIds[i]);
    names[4] = L"LOC";

    for (int i = 0; i < 5; ++i)
    {
        if (names[i].empty())
            continue;
        const std::wstring path = stem + names[i] + L".dll";
        if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        HINSTANCE hModule = ::LoadLibraryExW(path.c_str(), nullptr,
                                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (hModule)
            return hModule;
    }
    return nullptr;
}

void CWinApp::SetRegistryKey(LPCWSTR pszRegistryKey)
{
    // Profile settings would live under HKCU\Software\<key>\<profile name>;
    // the program reads and writes none.
    m_strRegistryKey = pszRegistryKey;
    m_strProfileName = m_strAppName;
}

void CWinApp::OnHelp()
{
    // The program ships no help file: there is nothing to show.
}

CWinApp* AfxGetApp()
{
    return s_pApp;
}

CWinThread* AfxGetThread()
{
    return s_pApp;
}

CWnd* AfxGetMainWnd()
{
    return s_pApp ? s_pApp->m_pMainWnd : nullptr;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nCmdShow)
{
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return -1;
    pApp->m_hInstance = hInstance;
    AfxSetInstanceHandle(hInstance);
    pApp->m_lpCmdLine = lpCmdLine;
    pApp->m_nCmdShow = nCmdShow;
    if (pApp->m_strAppName.IsEmpty())
    {
        const std::wstring stem = ModuleStem();
        const size_t nSlash = stem.find_last_of(L"\\/");
        pApp->m_strAppName = stem.substr(nSlash == std::wstring::npos ? 0 : nSlash + 1).c_str();
    }

    if (pApp->InitInstance())
        return pApp->Run();
    // Exit processing: a main window that is still set goes first.
    if (pApp->m_pMainWnd)
        pApp->m_pMainWnd->DestroyWindow();
    return pApp->ExitInstance();
}
