// The application's start-up run in this process, its dialog from the program's resources.
#include "app/TolvaneApp.h"
#include "app/TolvaneDlg.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The name of the program's single-instance guard: FirstInstance opens a mutex under it to see
// that the guard was taken, and SecondInstance creates one first so that the guard is already
// held.
const wchar_t SINGLETON_MUTEX_NAME[] = L"Tolvane_Singleton_Mutex";

// Waits on a thread timer for the application's main window, records what it finds there, then
// closes that window by posting a command, so a modal start-up returns with no one at the
// keyboard.
class CStartupProbe
{
public:
    // Ends the first dialog that shows with the given command.
    static void EndFirstDialogWith(UINT nCommand)
    {
        s_nCommand = nCommand;
        // The timer has no window, so OnTick runs only while this thread dispatches messages, such
        // as inside the dialog's modal loop. It fires every 50 ms until a main window with a
        // handle exists.
        s_nTimer = ::SetTimer(nullptr, 0, 50, &CStartupProbe::OnTick);
    }
    // Stays null when no tick found a main window, which is how SecondInstance shows that no
    // dialog came up.
    static inline CWnd* s_pMainWndSeen = nullptr;
    static inline BOOL s_bShellManagerSeen = FALSE;

private:
    static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD)
    {
        CWnd* pMainWnd = AfxGetMainWnd();
        if (!pMainWnd || !pMainWnd->m_hWnd)
            return;
        s_pMainWndSeen = pMainWnd;
        s_bShellManagerSeen = AfxGetShellManager() != nullptr;
        ::KillTimer(nullptr, s_nTimer);
        pMainWnd->PostMessage(WM_COMMAND, s_nCommand);
    }
    static inline UINT s_nCommand = 0;
    static inline UINT_PTR s_nTimer = 0;
};

// Loads the program's binary as data only, so its dialogs and strings serve MFC while none of its
// code runs. TearDown clears the resource handle before freeing the module.
class Startup : public testing::Test
{
protected:
    void SetUp() override
    {
        m_hProgram = ::LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(nullptr, m_hProgram);
        AfxSetResourceHandle(m_hProgram);
    }
    void TearDown() override
    {
        AfxSetResourceHandle(nullptr);
        ::FreeLibrary(m_hProgram);
    }
    HINSTANCE m_hProgram = nullptr;
};
} // namespace

TEST_F(Startup, ApplicationObjectAsksForRestartSupportOnly)
{
    CTolvaneApp app;
    EXPECT_EQ(AFX_RESTART_MANAGER_SUPPORT_RESTART, app.m_dwRestartManagerSupportFlags);
    // Only the base CWinApp class is reported.
    EXPECT_EQ(RUNTIME_CLASS(CWinApp), app.GetRuntimeClass());
    EXPECT_TRUE(app.OnCmdMsg(ID_HELP, CN_COMMAND));
    EXPECT_FALSE(app.OnCmdMsg(ID_HELP + 1, CN_COMMAND));
}

// Each start-up below runs in a process of its own: the named mutex that it
// creates stays open until its process ends, as in the program.
namespace
{
// Names the event that a scenario sets once it ran to its end: a filter that
// matches no test also ends its process with 0.
const wchar_t SCENARIO_MARK_VARIABLE[] = L"TOLVANE_SCENARIO_MARK";

void MarkScenarioRan()
{
    // Does nothing when the variable is unset, so a scenario run directly rather than through
    // RunScenario leaves no mark.
    wchar_t szName[128] = {};
    if (::GetEnvironmentVariableW(SCENARIO_MARK_VARIABLE, szName, ARRAYSIZE(szName)) == 0)
        return;
    if (HANDLE hMark = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, szName))
    {
        ::SetEvent(hMark);
        ::CloseHandle(hMark);
    }
}

// The child's exit code; *pbRan tells whether its scenario ran to its end.
DWORD RunScenario(const wchar_t* pszName, bool* pbRan)
{
    *pbRan = false;
    // The parent's process ID and the scenario name keep concurrent runs and different scenarios
    // on separate events. Manual reset keeps the signal until it is read after the child ends.
    const std::wstring strMark = L"Local\\TolvaneScenario-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + pszName;
    HANDLE hMark = ::CreateEventW(nullptr, TRUE, FALSE, strMark.c_str());
    if (hMark == nullptr)
        return 0xFFFFFFFD;
    ::SetEnvironmentVariableW(SCENARIO_MARK_VARIABLE, strMark.c_str());

    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    // Reruns this binary on one disabled test, e.g. "FirstInstance" gives
    // --gtest_filter=Scenario.DISABLED_FirstInstance. The child inherits the variable set above.
    std::wstring commandLine = std::wstring(L"\"") + szPath +
                               L"\" --gtest_also_run_disabled_tests --gtest_filter=Scenario.DISABLED_" + pszName;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // Stays 0xFFFFFFFF if the child never starts, and becomes 0xFFFFFFFE if it outlives 60 s and
    // is terminated. Every such code fails the check for 0.
    DWORD dwCode = 0xFFFFFFFF;
    if (::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    {
        dwCode = 0xFFFFFFFE;
        if (::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
            ::GetExitCodeProcess(pi.hProcess, &dwCode);
        else
            ::TerminateProcess(pi.hProcess, 1);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::SetEnvironmentVariableW(SCENARIO_MARK_VARIABLE, nullptr);
    *pbRan = ::WaitForSingleObject(hMark, 0) == WAIT_OBJECT_0;
    ::CloseHandle(hMark);
    return dwCode;
}

void ExpectScenarioPasses(const wchar_t* pszName)
{
    // Both checks are needed: exit code 0 means no test failed, and the mark means the test body
    // reached its end.
    bool bRan = false;
    EXPECT_EQ(0u, RunScenario(pszName, &bRan));
    EXPECT_TRUE(bRan) << "the scenario never ran to its end";
}

class Scenario : public Startup
{
};
} // namespace

TEST(StartupRuns, FirstInstanceRunsTheDialogAndCleansUp)
{
    ExpectScenarioPasses(L"FirstInstance");
}

TEST(StartupRuns, SecondInstanceEndsBeforeAnythingElseRuns)
{
    ExpectScenarioPasses(L"SecondInstance");
}

TEST(StartupRuns, DialogThatCannotBeCreatedStillCleansUp)
{
    ExpectScenarioPasses(L"NoTemplate");
}

TEST_F(Scenario, DISABLED_FirstInstance)
{
    CTolvaneApp app;
    CStartupProbe::EndFirstDialogWith(IDCANCEL);
    // InitInstance returns only after the dialog ends. By then the main window, shell manager and
    // visual manager are cleared, though the probe saw the first two while the dialog was up.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_NE(nullptr, CStartupProbe::s_pMainWndSeen);
    EXPECT_TRUE(CStartupProbe::s_bShellManagerSeen);
    EXPECT_EQ(nullptr, app.m_pMainWnd);
    EXPECT_EQ(nullptr, AfxGetShellManager());
    EXPECT_EQ(nullptr, CMFCVisualManager::GetDefaultManagerClass());
    EXPECT_TRUE(AfxIsControlContainerEnabled());
    EXPECT_STREQ(L"{550E8400-E29B-41D4-A716-446655440000}", app.m_strRegistryKey);
    // This process now holds the guard.
    HANDLE hMutex = ::OpenMutexW(SYNCHRONIZE, FALSE, SINGLETON_MUTEX_NAME);
    EXPECT_NE(nullptr, hMutex);
    if (hMutex)
        ::CloseHandle(hMutex);
    MarkScenarioRan();
}

TEST_F(Scenario, DISABLED_SecondInstance)
{
    // Holding the mutex first makes this process look like a second instance. The empty registry
    // key and the disabled control container show InitInstance returned before reaching those
    // steps.
    HANDLE hMutex = ::CreateMutexW(nullptr, FALSE, SINGLETON_MUTEX_NAME);
    ASSERT_NE(nullptr, hMutex);
    CTolvaneApp app;
    CStartupProbe::EndFirstDialogWith(IDCANCEL);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(app.m_strRegistryKey.IsEmpty());
    EXPECT_FALSE(AfxIsControlContainerEnabled());
    // No dialog came up for the probe to end.
    MSG msg;
    const DWORD dwStart = ::GetTickCount();
    // Pumps messages for 300 ms so the probe could tick if a window existed. Unsigned subtraction
    // stays correct if the tick count wraps.
    while (::GetTickCount() - dwStart < 300)
    {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
        ::Sleep(10);
    }
    EXPECT_EQ(nullptr, CStartupProbe::s_pMainWndSeen);
    ::CloseHandle(hMutex);
    MarkScenarioRan();
}

TEST_F(Scenario, DISABLED_NoTemplate)
{
    // This test program has no dialog template 102 of its own.
    AfxSetResourceHandle(::GetModuleHandleW(nullptr));
    CTolvaneApp app;
    // No probe is armed, so a dialog that did come up would leave the child waiting until
    // RunScenario's 60-second limit ends it.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(nullptr, app.m_pMainWnd);
    EXPECT_EQ(nullptr, AfxGetShellManager());
    EXPECT_EQ(nullptr, CMFCVisualManager::GetDefaultManagerClass());
    EXPECT_STREQ(L"{550E8400-E29B-41D4-A716-446655440000}", app.m_strRegistryKey);
    MarkScenarioRan();
}
