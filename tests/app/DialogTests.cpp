// The main dialog run from the program's own resources.
#include "app/TolvaneDlg.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/ScreenPixels.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
const COLORREF BACKGROUND = 0x282828;
// In COLORREF order (0x00BBGGRR) this value has only its red byte set.
const COLORREF BAR = 0x0000FF;

// The program's resources serve the dialogs of this test process.
class TolvaneDlgTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Registers the progress bar's window class before any dialog template asks for it.
        INITCOMMONCONTROLSEX init = {sizeof(init), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&init);
        // Loaded only as data and image resources, so none of the program's code runs.
        // AfxSetResourceHandle then makes MFC look up dialog templates, icons and other resources
        // in this module.
        s_hProgram = ::LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        AfxSetResourceHandle(s_hProgram);
    }
    static void TearDownTestSuite()
    {
        AfxSetResourceHandle(nullptr);
        ::FreeLibrary(s_hProgram);
    }
    // Every test stops at once when the program was not found, instead of building a dialog that
    // has no template.
    void SetUp() override { ASSERT_NE(nullptr, s_hProgram); }

    static HINSTANCE s_hProgram;
};
HINSTANCE TolvaneDlgTest::s_hProgram = nullptr;

// Runs steps on a thread timer inside the dialog's modal loop, one per tick.
class CScript
{
public:
    // Only one script can run at a time, because the step, its tick count and the timer are all
    // static and shared.
    static void Start(std::function<bool(int)> step)
    {
        s_step = std::move(step);
        s_nTick = 0;
        // A thread timer that fires every 100 ms and is dispatched by whichever modal loop is
        // running.
        s_nTimer = ::SetTimer(nullptr, 0, 100, &CScript::OnTick);
    }

private:
    static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD)
    {
        // The step gets the tick index, starting at 0. Returning false kills the timer, so a step
        // returns false once it has posted the end of the dialog.
        if (!s_step(s_nTick++))
            ::KillTimer(nullptr, s_nTimer);
    }
    static inline std::function<bool(int)> s_step;
    static inline int s_nTick = 0;
    static inline UINT_PTR s_nTimer = 0;
};

// Makes GetMessageMap public so the test can walk the map's entries.
class CProbeTolvaneDlg : public CTolvaneDlg
{
public:
    using CTolvaneDlg::GetMessageMap;
};
} // namespace

TEST_F(TolvaneDlgTest, StateBeforeTheWindowExists)
{
    CTolvaneDlg dlg;
    // Before DoModal only the icon is loaded; every window, image and handle checked below is
    // still empty or zero.
    EXPECT_NE(nullptr, dlg.m_hIcon);
    EXPECT_EQ(nullptr, dlg.m_bmpBackground.GetSafeHandle());
    EXPECT_EQ(0, dlg.m_ptDragStart.x);
    EXPECT_EQ(0, dlg.m_ptDragStart.y);
    EXPECT_FALSE(dlg.m_bDragging);
    EXPECT_TRUE(dlg.m_imgClose.IsNull());
    EXPECT_EQ(0, dlg.m_nCloseState);
    EXPECT_EQ(0, dlg.m_nUpgradeState);
    EXPECT_FALSE(dlg.m_bUpgrading);
    EXPECT_FALSE(dlg.m_bSingleMode);
    EXPECT_EQ(nullptr, dlg.m_progress.m_hWnd);
    EXPECT_TRUE(dlg.m_progress.m_strText.IsEmpty());
    EXPECT_EQ(nullptr, dlg.m_linkCmd.m_hRead);
    EXPECT_EQ(nullptr, dlg.m_linkAux.m_hWrite);
    // The template is named by its numeric id, so the pointer holds MAKEINTRESOURCEW of that id.
    EXPECT_EQ(MAKEINTRESOURCEW(IDD_TOLVANE_DIALOG), dlg.m_lpszTemplateName);
}

TEST_F(TolvaneDlgTest, MessageMapInItsOrder)
{
    struct
    {
        UINT nMessage, nCode, nID;
    } expected[] = {
        {WM_SYSCOMMAND, 0, 0}, {WM_PAINT, 0, 0},       {WM_QUERYDRAGICON, 0, 0},
        {WM_TIMER, 0, 0},      {WM_ERASEBKGND, 0, 0},  {WM_DRAWITEM, 0, 0},
        {WM_MOUSELEAVE, 0, 0}, {WM_LBUTTONDOWN, 0, 0}, {WM_MOUSEMOVE, 0, 0},
        {WM_LBUTTONUP, 0, 0},  {WM_CTLCOLOR, 0, 0},    {WM_COMMAND, BN_CLICKED, IDC_BTN_UPGRADE},
        {WM_COMMAND, BN_CLICKED, IDC_BTN_CLOSE},
    };
    CProbeTolvaneDlg dlg;
    const AFX_MSGMAP* pMap = dlg.GetMessageMap();
    const AFX_MSGMAP_ENTRY* pEntry = pMap->lpEntries;
    // Entries are compared in their declared order, so a reordered map fails here.
    for (const auto& e : expected)
    {
        ASSERT_NE(nullptr, pEntry->pfnCall);
        EXPECT_EQ(e.nMessage, pEntry->nMessage);
        EXPECT_EQ(e.nCode, pEntry->nCode);
        EXPECT_EQ(e.nID, pEntry->nID);
        ++pEntry;
    }
    // The map ends with an entry whose handler is null, which proves exactly these thirteen
    // entries are declared.
    EXPECT_EQ(nullptr, pEntry->pfnCall);
    // Everything else goes on to the dialog's base maps (IDOK and IDCANCEL among them).
    EXPECT_NE(nullptr, dlg.FindMessageEntry(WM_COMMAND, CN_COMMAND, IDOK));
    EXPECT_NE(nullptr, dlg.FindMessageEntry(WM_COMMAND, CN_COMMAND, IDCANCEL));
}

TEST_F(TolvaneDlgTest, DataExchangeBindsTheProgressBarThatPaintsItself)
{
    CTolvaneDlg dlg;
    HWND hControl = nullptr;
    CWnd* pBoundAtStart = nullptr;
    CScreenPixels* pPixels = nullptr;
    CScript::Start([&](int nTick) {
        switch (nTick)
        {
        case 0:
            hControl = ::GetDlgItem(dlg.m_hWnd, IDC_PROGRESS);
            // FromHandlePermanent returns m_progress only if data exchange subclassed the control
            // into it when the dialog started.
            pBoundAtStart = CWnd::FromHandlePermanent(hControl);
            ::SetWindowPos(dlg.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            dlg.m_progress.SetRange(0, 100);
            // Position 50 of 0..100: on a bar 200 pixels wide, the first 100 pixels of row 0
            // should be BAR and the last one BACKGROUND.
            dlg.m_progress.SetPos(50);
            return true;
        case 1:
            return true; // lets the paint reach the screen
        case 2:
            // Kept on the heap so the capture outlives the lambda; it is read after DoModal
            // returns and deleted at the end.
            pPixels = new CScreenPixels(hControl);
            dlg.PostMessage(WM_COMMAND, IDOK);
            return false;
        }
        return false;
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    ASSERT_NE(nullptr, hControl);
    EXPECT_EQ(&dlg.m_progress, pBoundAtStart);
    ASSERT_NE(nullptr, pPixels);
    const int nWidth = pPixels->Width();
    ASSERT_GT(nWidth, 10);
    EXPECT_EQ(nWidth / 2, pPixels->RunFromLeft(0, BAR));
    EXPECT_EQ(BACKGROUND, pPixels->At(nWidth - 1, 0));
    delete pPixels;
}

TEST_F(TolvaneDlgTest, SecondExchangeFromOkKeepsTheBinding)
{
    CTolvaneDlg dlg;
    HWND hBoundBefore = nullptr;
    HWND hBoundAfter = nullptr;
    CWnd* pAttachedAfter = nullptr;
    CScript::Start([&](int) {
        hBoundBefore = dlg.m_progress.m_hWnd;
        // A second exchange pass; the control must stay bound to the same handle and the same
        // object.
        dlg.UpdateData(TRUE);
        hBoundAfter = dlg.m_progress.m_hWnd;
        pAttachedAfter = CWnd::FromHandlePermanent(hBoundAfter);
        dlg.PostMessage(WM_COMMAND, IDCANCEL);
        return false;
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_NE(nullptr, hBoundBefore);
    EXPECT_EQ(hBoundBefore, hBoundAfter);
    EXPECT_EQ(&dlg.m_progress, pAttachedAfter);
}

TEST_F(TolvaneDlgTest, BothSkinsDecodeAtTheirSizes)
{
    struct
    {
        int nID, nWidth, nHeight;
    } cases[] = {{IDR_SKIN_BACKGROUND, 800, 320}, {IDR_SKIN_CLOSE, 114, 25}};
    for (const auto& c : cases)
    {
        // The same path from resource to stream that CDecodedImage takes, with each failure
        // reported against the resource id.
        HRSRC hResource = ::FindResourceW(s_hProgram, MAKEINTRESOURCEW(c.nID), RT_RCDATA);
        ASSERT_NE(nullptr, hResource) << c.nID;
        const DWORD dwSize = ::SizeofResource(s_hProgram, hResource);
        const void* pData = ::LockResource(::LoadResource(s_hProgram, hResource));
        HGLOBAL hBlock = ::GlobalAlloc(GMEM_MOVEABLE, dwSize);
        memcpy(::GlobalLock(hBlock), pData, dwSize);
        ::GlobalUnlock(hBlock);
        IStream* pStream = nullptr;
        ASSERT_EQ(S_OK, ::CreateStreamOnHGlobal(hBlock, TRUE, &pStream));
        ATL::CImage image;
        EXPECT_EQ(S_OK, image.Load(pStream)) << c.nID;
        pStream->Release();
        EXPECT_EQ(c.nWidth, image.GetWidth()) << c.nID;
        EXPECT_EQ(c.nHeight, image.GetHeight()) << c.nID;
        // Four bytes a pixel, the layout CDecodedImage copies row by row.
        EXPECT_EQ(32, image.GetBPP()) << c.nID;
    }
}
