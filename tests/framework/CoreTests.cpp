// Run-time classes, message maps without windows, strings and the start-up helpers.
#include "framework/Framework.h"
#include "tests/framework/FrameworkTestIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The handlers only record their names, so a test can see which map entry a dispatch chose.
class CBaseTarget : public CCmdTarget
{
public:
    std::vector<std::string> m_calls;
    void OnBaseFirst() { m_calls.push_back("base-first"); }
    void OnBaseOther() { m_calls.push_back("base-other"); }

    DECLARE_MESSAGE_MAP()
};

// This map is the fallback for CDerivedTarget, which shadows ID_TEST_COMMAND but not
// ID_TEST_COMMAND + 1.
BEGIN_MESSAGE_MAP(CBaseTarget, CCmdTarget)
    ON_COMMAND(ID_TEST_COMMAND, &CBaseTarget::OnBaseFirst)
    ON_COMMAND(ID_TEST_COMMAND + 1, &CBaseTarget::OnBaseOther)
END_MESSAGE_MAP()

class CDerivedTarget : public CBaseTarget
{
public:
    void OnFirst() { m_calls.push_back("first"); }
    void OnSecond() { m_calls.push_back("second"); }
    void OnClicked() { m_calls.push_back("clicked"); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedTarget, CBaseTarget)
    ON_COMMAND(ID_TEST_COMMAND, &CDerivedTarget::OnFirst)
    ON_COMMAND(ID_TEST_COMMAND, &CDerivedTarget::OnSecond)
    ON_BN_CLICKED(IDC_TEST_BUTTON, &CDerivedTarget::OnClicked)
END_MESSAGE_MAP()

class CDynamicWnd : public CProgressCtrl
{
    // The padding makes this class larger than CProgressCtrl, so the recorded size is shown to
    // belong to this class.
    DECLARE_DYNAMIC(CDynamicWnd)
    char m_padding[24] = {};
};

IMPLEMENT_DYNAMIC(CDynamicWnd, CProgressCtrl)
} // namespace

TEST(RuntimeClass, RecordHoldsNameSizeSchemaAndBase)
{
    const CRuntimeClass* pClass = RUNTIME_CLASS(CDynamicWnd);
    EXPECT_STREQ("CDynamicWnd", pClass->m_lpszClassName);
    EXPECT_EQ(static_cast<int>(sizeof(CDynamicWnd)), pClass->m_nObjectSize);
    // IMPLEMENT_DYNAMIC gives no schema and no creation function: the schema field holds 0xFFFF
    // and the factory pointer is null.
    EXPECT_EQ(0xFFFFu, pClass->m_wSchema);
    EXPECT_EQ(nullptr, pClass->m_pfnCreateObject);
    EXPECT_EQ(RUNTIME_CLASS(CProgressCtrl), pClass->m_pBaseClass);

    CDynamicWnd wnd;
    EXPECT_EQ(pClass, wnd.GetRuntimeClass());
    // IsKindOf follows the chain of base records: it reaches CWnd and CObject but never CDialog.
    EXPECT_TRUE(wnd.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_TRUE(wnd.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(wnd.IsKindOf(RUNTIME_CLASS(CDialog)));
}

TEST(RuntimeClass, ClassWithoutRecordAnswersWithItsBase)
{
    CDerivedTarget target;
    // CDerivedTarget and CBaseTarget have no run-time record of their own, so the answer is the
    // nearest recorded base, CCmdTarget.
    EXPECT_EQ(RUNTIME_CLASS(CCmdTarget), target.GetRuntimeClass());
}

TEST(MessageMap, FirstMatchingEntryWinsAndBaseMapsFollow)
{
    struct
    {
        UINT nID;
        int nCode;
        BOOL bHandled;
        const char* pszCall;
    } cases[] = {
        {ID_TEST_COMMAND, CN_COMMAND, TRUE, "first"},          // own map before the base map
        {ID_TEST_COMMAND + 1, CN_COMMAND, TRUE, "base-other"}, // base map when own has none
        {IDC_TEST_BUTTON, BN_CLICKED, TRUE, "clicked"},
        {IDC_TEST_BUTTON, BN_DOUBLECLICKED, FALSE, nullptr},   // other notification code
        {ID_TEST_COMMAND + 2, CN_COMMAND, FALSE, nullptr},
    };
    for (const auto& c : cases)
    {
        // A fresh target for each case keeps m_calls limited to that case's handler.
        CDerivedTarget target;
        EXPECT_EQ(c.bHandled, target.OnCmdMsg(c.nID, c.nCode)) << c.nID;
        if (c.pszCall)
            EXPECT_EQ(std::vector<std::string>{c.pszCall}, target.m_calls) << c.nID;
        else
            EXPECT_TRUE(target.m_calls.empty()) << c.nID;
    }
}

TEST(CStringTests, FormatLoadAndEmpty)
{
    CString str;
    EXPECT_TRUE(str.IsEmpty());
    str.Format(L"%d%%", 37);
    EXPECT_STREQ(L"37%", str);
    str.Format(L"%s-%d", L"ab", -2);
    EXPECT_STREQ(L"ab--2", str);
    EXPECT_EQ(5, str.GetLength());

    // A 5000-character argument checks that Format is not cut short: 5000 characters plus the '!'
    // give 5001.
    std::wstring longText(5000, L'x');
    str.Format(L"%s!", longText.c_str());
    EXPECT_EQ(5001, str.GetLength());

    EXPECT_TRUE(str.LoadString(IDS_TEST_TEXT));
    EXPECT_STREQ(L"About Test(&A)...", str);
    // A failed load returns FALSE and also empties the string instead of keeping the previous
    // text.
    EXPECT_FALSE(str.LoadString(IDS_TEST_MISSING));
    EXPECT_TRUE(str.IsEmpty());
}

TEST(WinApp, RestartArgumentsFollowTheCommandLine)
{
    const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    // Even with an empty command line, a space comes before the restart switch, and the GUID is
    // written in braces in upper-case hex.
    EXPECT_STREQ(L" /RestartByRestartManager:{12345678-9ABC-DEF0-0123-456789ABCDEF}",
                 CWinApp::BuildRestartArguments(L"", guid));
    EXPECT_STREQ(L"-x \"a b\" /RestartByRestartManager:{12345678-9ABC-DEF0-0123-456789ABCDEF}",
                 CWinApp::BuildRestartArguments(L"-x \"a b\"", guid));
}

TEST(WinApp, StartUpServicesKeepWhatTheyAreGiven)
{
    CWinApp app(L"Probe");
    EXPECT_EQ(&app, AfxGetApp());
    // The key is stored exactly as given, and the profile name stays the name passed to the
    // constructor.
    app.SetRegistryKey(L"{550E8400-E29B-41D4-A716-446655440000}");
    EXPECT_STREQ(L"{550E8400-E29B-41D4-A716-446655440000}", app.m_strRegistryKey);
    EXPECT_STREQ(L"Probe", app.m_strProfileName);

    AfxEnableControlContainer();
    EXPECT_TRUE(AfxIsControlContainerEnabled());

    {
        CShellManager shellManager;
        EXPECT_EQ(&shellManager, AfxGetShellManager());
    }
    // The shell manager's registration ended when the object left its scope.
    EXPECT_EQ(nullptr, AfxGetShellManager());

    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
    EXPECT_EQ(RUNTIME_CLASS(CMFCVisualManagerWindows), CMFCVisualManager::GetDefaultManagerClass());
    // ControlBarCleanUp forgets the default visual manager class set just above.
    ControlBarCleanUp();
    EXPECT_EQ(nullptr, CMFCVisualManager::GetDefaultManagerClass());
}

namespace
{
// Makes the protected LoadAppLangResourceDLL public in a subclass; the test itself runs it through
// InitInstance.
class CLangApp : public CWinApp
{
public:
    using CWinApp::LoadAppLangResourceDLL;
};
} // namespace

// The build puts <test name>LOC.dll beside this test: the last name the lookup tries.
TEST(WinApp, LanguageModuleServesResourcesWithoutRunningItsCode)
{
    // Kept so the test can check that ExitInstance puts this module back as the resource handle.
    HINSTANCE hOwnModule = AfxGetResourceHandle();
    CLangApp app;
    // Set before InitInstance, which must find the language module that sits beside this
    // executable.
    app.m_hInstance = ::GetModuleHandleW(nullptr);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_NE(nullptr, app.m_hLangResourceDLL);
    EXPECT_EQ(app.m_hLangResourceDLL, AfxGetResourceHandle());

    CString str;
    EXPECT_TRUE(str.LoadString(IDS_TEST_TEXT));
    EXPECT_STREQ(L"Localized", str);
    // The probe's code creates this event when it runs. Loaded only for its resources, it must not
    // have run, so the event is absent.
    EXPECT_EQ(nullptr, ::OpenEventW(SYNCHRONIZE, FALSE, L"TolvaneLangProbeRan"));

    app.ExitInstance();
    // ExitInstance frees the language module, and strings come from this executable again.
    EXPECT_EQ(nullptr, app.m_hLangResourceDLL);
    EXPECT_EQ(hOwnModule, AfxGetResourceHandle());
    EXPECT_TRUE(str.LoadString(IDS_TEST_TEXT));
    EXPECT_STREQ(L"About Test(&A)...", str);

    // The probe itself works: loaded the ordinary way, its code runs.
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path(szPath);
    // Replaces the last .exe in the path with LOC.dll, which gives the module the build placed
    // beside this test.
    path.replace(path.rfind(L".exe"), 4, L"LOC.dll");
    HMODULE hCode = ::LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, hCode);
    // Found only if the module's code ran when it was loaded.
    HANDLE hEvent = ::OpenEventW(SYNCHRONIZE, FALSE, L"TolvaneLangProbeRan");
    EXPECT_NE(nullptr, hEvent);
    if (hEvent)
        ::CloseHandle(hEvent);
    ::FreeLibrary(hCode);
}
