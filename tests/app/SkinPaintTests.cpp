// The skinned window's painting, read back from the screen and compared with
// the decoded art: the skin, the icon, the transparent status line and the
// two owner-drawn buttons.
#include "app/TolvaneDlg.h"

#include "tests/app/DecodedImage.h"
#include "tests/app/DibCanvas.h"
#include "tests/app/DialogScript.h"
#include "tests/app/PngWriter.h"
#include "tests/app/ProgramResources.h"
#include "tests/app/ProgramVariant.h"
#include "tests/app/RealInput.h"
#include "tests/app/ScreenPixels.h"
#include "tests/app/Screenshot.h"
#include "tests/app/SkinBench.h"
#include "tests/app/WindowHook.h"
#include "tests/support/HandleCount.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace
{
const COLORREF WHITE = RGB(255, 255, 255);
const COLORREF UPGRADE_FILL = 0x404040;
const RECT ICON_RECT = {20, 10, 52, 42};
const wchar_t INSERT_DEVICE[] = L"请插入设备...";
const wchar_t DEVICE_FOUND[] = L"发现设备，请点击 <升级> 按钮";

bool Contains(const RECT& rc, int x, int y)
{
    return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

// Where the window draws something of its own over the skin: the controls and the icon.
std::vector<RECT> OwnDrawing(HWND hDlg)
{
    return {ClientRectOf(hDlg, IDC_BTN_CLOSE), ClientRectOf(hDlg, IDC_STATUS), ClientRectOf(hDlg, IDC_PROGRESS),
            ClientRectOf(hDlg, IDC_BTN_UPGRADE), ICON_RECT};
}

// Client pixels that differ from the skin, the window's own drawing left out.
size_t PlainSkinMismatches(const CScreenPixels& screen, const CDecodedImage& skin, const std::vector<RECT>& left)
{
    size_t nMismatches = 0;
    for (int y = 0; y < screen.Height(); ++y)
    {
        for (int x = 0; x < screen.Width(); ++x)
        {
            bool bLeftOut = false;
            for (const RECT& rc : left)
                bLeftOut = bLeftOut || Contains(rc, x, y);
            if (!bLeftOut && screen.At(x, y) != skin.Rgb(x, y))
                ++nMismatches;
        }
    }
    return nMismatches;
}

// The dialog of a test, above the others, the pointer out of its way.
class SkinPaint : public testing::Test
{
protected:
    void TearDown() override { ReleaseAllInput(); }

    // A step that puts the dialog on top; then one that waits for its skin.
    void ShowOnTop(CTolvaneDlg& dlg, CDialogScript& script, const CDecodedImage& skin)
    {
        script.Do("on top", [&dlg, this] {
            BringToFront(dlg.m_hWnd);
            ParkPointer();
            m_draws.Attach(dlg.m_hWnd, [](int) { return 0; });
        });
        script.Then(
            "skin shown",
            [&dlg, &skin, this] {
                m_pScreen.reset(new CScreenPixels(dlg.m_hWnd));
                return PlainSkinMismatches(*m_pScreen, skin, OwnDrawing(dlg.m_hWnd)) == 0;
            },
            [] {});
    }

    // Repaints the control now.
    void Repaint(CTolvaneDlg& dlg, int nID)
    {
        m_nDrawMark = m_draws.Entries().size();
        m_bDrawSeen = false;
        HWND hControl = ::GetDlgItem(dlg.m_hWnd, nID);
        ::InvalidateRect(hControl, nullptr, TRUE);
        ::UpdateWindow(hControl);
    }

    // Ready once the control has drawn since the repaint and the loop has
    // waited for a tick since, when the window system puts what was drawn on
    // the screen; then when check says so.
    std::function<bool()> AfterDraw(int nID, std::function<bool()> check)
    {
        return [this, nID, check] {
            if (m_bDrawSeen)
                return check();
            for (size_t n = m_nDrawMark; n < m_draws.Entries().size(); ++n)
                m_bDrawSeen = m_bDrawSeen || m_draws.Entries()[n].nID == nID;
            return false;
        };
    }

    CDrawItemLog m_draws;
    size_t m_nDrawMark = 0;
    bool m_bDrawSeen = false;
    std::unique_ptr<CScreenPixels> m_pScreen;
};
} // namespace

TEST_F(SkinPaint, ShippedSkinWithIconLabelAndButtons)
{
    CProgramResources resources;
    const CDecodedImage skin(resources.Module(), IDR_SKIN_BACKGROUND);
    const CDecodedImage strip(resources.Module(), IDR_SKIN_CLOSE);
    ASSERT_TRUE(skin.IsLoaded());
    ASSERT_TRUE(strip.IsLoaded());
    CTolvaneDlg dlg;
    const std::vector<ICON_PIXEL> icon = OpaqueIconPixels(dlg.m_hIcon);
    ASSERT_GT(icon.size(), 200u);

    CDialogScript script;
    RECT rcClose = {}, rcStatus = {}, rcUpgrade = {};
    std::vector<RECT> ownDrawing;
    SIZE textExtent = {};
    ShowOnTop(dlg, script, skin);
    script.Do("read", [&] {
        ownDrawing = OwnDrawing(dlg.m_hWnd);
        rcClose = ClientRectOf(dlg.m_hWnd, IDC_BTN_CLOSE);
        rcStatus = ClientRectOf(dlg.m_hWnd, IDC_STATUS);
        rcUpgrade = ClientRectOf(dlg.m_hWnd, IDC_BTN_UPGRADE);
        textExtent = TextExtent(::GetDlgItem(dlg.m_hWnd, IDC_STATUS), INSERT_DEVICE);
        m_pScreen.reset(new CScreenPixels(dlg.m_hWnd));
        SaveScreenshot("idle", dlg.m_hWnd);
        dlg.PostMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, script.Run(dlg)) << script.Failure();
    ASSERT_TRUE(m_pScreen);
    const CScreenPixels& screen = *m_pScreen;
    ASSERT_EQ(800, screen.Width());

    EXPECT_EQ(0u, PlainSkinMismatches(screen, skin, ownDrawing));
    EXPECT_EQ(icon.size(), IconPixelsShownAt(screen, icon, 20, 10));
    EXPECT_EQ("", CheckTextOnSkin(screen, skin, rcStatus, textExtent));

    // The close button in its normal state: frame 1 of the strip (opaque art).
    size_t nCloseMismatches = 0;
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 38; ++x)
            nCloseMismatches += screen.At(rcClose.left + x, rcClose.top + y) != strip.Rgb(38 + x, y);
    EXPECT_EQ(0u, nCloseMismatches);

    // The upgrade button: dark, no outline, its white caption in the middle.
    EXPECT_EQ(UPGRADE_FILL, screen.At(rcUpgrade.left, rcUpgrade.top));
    EXPECT_EQ(UPGRADE_FILL, screen.At(rcUpgrade.left + 1, (rcUpgrade.top + rcUpgrade.bottom) / 2));
    EXPECT_EQ(UPGRADE_FILL, screen.At(rcUpgrade.right - 1, rcUpgrade.bottom - 1));
}

namespace
{
// A close strip 115 pixels wide: frames of 38 and one column over. Frame 0 is
// green and the extra column magenta, neither ever to be seen; frame 2 is
// blue; frame 1 is clear in its first ten columns and then a soft colour whose
// alpha rises column by column: straight alpha, as a PNG holds it.
const int STRIP_WIDTH = 115;
const int FRAME_WIDTH = 38;
const int FRAME_HEIGHT = 25;
const int CLEAR_COLUMNS = 10;
const uint32_t FRAME0_ARGB = 0xFF00FF00;
const uint32_t FRAME2_ARGB = 0xFF0000FF;
const uint32_t EXTRA_ARGB = 0xFFFF00FF;
const uint32_t SOFT_RGB = 0xC08040;

int SoftAlpha(int nColumn)
{
    return 0x30 + (nColumn - CLEAR_COLUMNS) * 7;
}

uint32_t TestStripArgb(int x)
{
    if (x < FRAME_WIDTH)
        return FRAME0_ARGB;
    if (x >= 3 * FRAME_WIDTH)
        return EXTRA_ARGB;
    if (x >= 2 * FRAME_WIDTH)
        return FRAME2_ARGB;
    const int nColumn = x - FRAME_WIDTH;
    return nColumn < CLEAR_COLUMNS ? 0 : (static_cast<uint32_t>(SoftAlpha(nColumn)) << 24) | SOFT_RGB;
}

std::vector<BYTE> TestStripPng()
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < STRIP_WIDTH; ++x)
            pixels.push_back(TestStripArgb(x));
    return EncodePng(STRIP_WIDTH, FRAME_HEIGHT, pixels);
}

COLORREF ArgbToColorRef(uint32_t argb)
{
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// src * a + dst * (1 - a), one channel.
int Over(int nSrc, int nDst, int nAlpha)
{
    return (nSrc * nAlpha + nDst * (255 - nAlpha) + 127) / 255;
}

// What a blend that takes the straight pixels for premultiplied ones gives.
int OverUnpremultiplied(int nSrc, int nDst, int nAlpha)
{
    return std::min(255, nSrc + (nDst * (255 - nAlpha) + 127) / 255);
}

// The channels of frame 1 over the skin at client (x, y), from frame column c.
COLORREF ExpectedFrame1(const CDecodedImage& skin, int x, int y, int c, bool bPremultiplied)
{
    const COLORREF crSkin = skin.Rgb(x, y);
    if (c < CLEAR_COLUMNS)
        return crSkin;
    const COLORREF crSoft = ArgbToColorRef(SOFT_RGB);
    const int a = SoftAlpha(c);
    auto blend = bPremultiplied ? &Over : &OverUnpremultiplied;
    return RGB(blend(GetRValue(crSoft), GetRValue(crSkin), a), blend(GetGValue(crSoft), GetGValue(crSkin), a),
               blend(GetBValue(crSoft), GetBValue(crSkin), a));
}

bool Near(COLORREF a, COLORREF b, int nTolerance)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= nTolerance && std::abs(GetGValue(a) - GetGValue(b)) <= nTolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= nTolerance;
}

// Pixels of the close button that are not what its state calls for.
size_t CloseButtonMismatches(const CScreenPixels& screen, const CDecodedImage& skin, const RECT& rcClose, int nState)
{
    size_t nMismatches = 0;
    for (int r = 0; r < FRAME_HEIGHT; ++r)
    {
        for (int c = 0; c < FRAME_WIDTH; ++c)
        {
            const int x = rcClose.left + c;
            const int y = rcClose.top + r;
            const COLORREF cr = screen.At(x, y);
            if (nState == 2)
                nMismatches += cr != ArgbToColorRef(FRAME2_ARGB);
            else
                nMismatches += !Near(cr, ExpectedFrame1(skin, x, y, c, true), 2);
        }
    }
    return nMismatches;
}

class CTestStripProgram
{
public:
    CTestStripProgram()
    {
        if (m_variant.SetRawData(IDR_SKIN_CLOSE, TestStripPng()))
            m_pResources.reset(new CProgramResources(m_variant.Load()));
    }
    HINSTANCE Module() const { return m_pResources ? m_pResources->Module() : nullptr; }

private:
    CProgramVariant m_variant;
    std::unique_ptr<CProgramResources> m_pResources;
};
} // namespace

// Frames 1, 1 and 2 for the states 0, 1 and 2, blended over the skin behind
// the button as the alpha says: src * a + dst * (1 - a).
TEST_F(SkinPaint, CloseButtonFramesFollowTheState)
{
    CTestStripProgram program;
    ASSERT_NE(nullptr, program.Module());
    const CDecodedImage skin(program.Module(), IDR_SKIN_BACKGROUND);
    CTolvaneDlg dlg;
    CDialogScript script;
    RECT rcClose = {};
    // Each state looks other than the one before, so each check waits for its own drawing.
    const int states[] = {2, 0, 2, 1};
    std::unique_ptr<CScreenPixels> shots[4];
    ShowOnTop(dlg, script, skin);
    for (int i = 0; i < 4; ++i)
    {
        const int nState = states[i];
        script.Do("set the state", [&, nState] {
            rcClose = ClientRectOf(dlg.m_hWnd, IDC_BTN_CLOSE);
            dlg.m_nCloseState = nState;
            Repaint(dlg, IDC_BTN_CLOSE);
        });
        script.Then("its frame shows", AfterDraw(IDC_BTN_CLOSE, [&, i, nState] {
                        shots[i].reset(new CScreenPixels(dlg.m_hWnd));
                        return CloseButtonMismatches(*shots[i], skin, rcClose, nState) == 0;
                    }),
                    [&, nState] {
                        if (nState == 2)
                            SaveScreenshot("close_frame_pressed_test_strip", dlg.m_hWnd);
                    });
    }
    script.Do("end", [&] { dlg.PostMessage(WM_COMMAND, IDCANCEL); });
    EXPECT_EQ(IDCANCEL, script.Run(dlg)) << script.Failure();

    EXPECT_EQ(742, rcClose.left);
    for (int i = 0; i < 4; ++i)
    {
        const int nState = states[i];
        ASSERT_TRUE(shots[i]) << nState;
        EXPECT_EQ(0u, CloseButtonMismatches(*shots[i], skin, rcClose, nState)) << "state " << nState;
        // Frame 0 and the strip's last column never show.
        RECT rcFrame0 = shots[i]->BoundsOf(ArgbToColorRef(FRAME0_ARGB));
        RECT rcExtra = shots[i]->BoundsOf(ArgbToColorRef(EXTRA_ARGB));
        EXPECT_TRUE(::IsRectEmpty(&rcFrame0)) << "state " << nState;
        EXPECT_TRUE(::IsRectEmpty(&rcExtra)) << "state " << nState;
    }
    // The strip tells the blends apart: taken as premultiplied, its soft
    // pixels would come out far too bright.
    size_t nTold = 0, nSoft = 0;
    for (int c = CLEAR_COLUMNS; c < FRAME_WIDTH; ++c, ++nSoft)
        nTold += !Near(ExpectedFrame1(skin, rcClose.left + c, rcClose.top, c, true),
                       ExpectedFrame1(skin, rcClose.left + c, rcClose.top, c, false), 8);
    EXPECT_EQ(nSoft, nTold);
}

// A strip of 2 pixels has frames 0 wide: the button keeps its template place
// and shows the skin behind it, one to one, and nothing else.
TEST_F(SkinPaint, StripTooNarrowDrawsNoFrame)
{
    CProgramVariant variant;
    ASSERT_TRUE(variant.SetRawData(IDR_SKIN_CLOSE, SolidPng(2, FRAME_HEIGHT, 0xFF00FF00)));
    CProgramResources resources(variant.Load());
    ASSERT_NE(nullptr, resources.Module());
    const CDecodedImage skin(resources.Module(), IDR_SKIN_BACKGROUND);
    CTolvaneDlg dlg;
    CDialogScript script;
    RECT rcClose = {};
    ShowOnTop(dlg, script, skin);
    for (int nState : {0, 2})
    {
        script.Do("set the state", [&, nState] {
            rcClose = ClientRectOf(dlg.m_hWnd, IDC_BTN_CLOSE);
            dlg.m_nCloseState = nState;
            Repaint(dlg, IDC_BTN_CLOSE);
        });
        script.Then("the skin shows", AfterDraw(IDC_BTN_CLOSE, [&] {
                        m_pScreen.reset(new CScreenPixels(dlg.m_hWnd));
                        return SkinMismatches(*m_pScreen, skin, rcClose) == 0;
                    }),
                    [] {});
    }
    script.Do("end", [&] { dlg.PostMessage(WM_COMMAND, IDCANCEL); });
    EXPECT_EQ(IDCANCEL, script.Run(dlg)) << script.Failure();
    ASSERT_TRUE(m_pScreen);
    EXPECT_NE(742, rcClose.left);
    EXPECT_GT(rcClose.right - rcClose.left, 0);
    EXPECT_EQ(0u, SkinMismatches(*m_pScreen, skin, rcClose));
}

// Every change of the status line leaves the skin's own pixels under the
// label: white text straight on the skin, nothing of the old text and no box.
TEST_F(SkinPaint, StatusTextStandsStraightOnTheSkin)
{
    CProgramResources resources;
    const CDecodedImage skin(resources.Module(), IDR_SKIN_BACKGROUND);
    CTolvaneDlg dlg;
    CDialogScript script;
    RECT rcStatus = {};
    SIZE textExtent = {};
    SIZE longExtent = {};
    ShowOnTop(dlg, script, skin);
    script.Do("long text, then a short one", [&] {
        HWND hStatus = ::GetDlgItem(dlg.m_hWnd, IDC_STATUS);
        rcStatus = ClientRectOf(dlg.m_hWnd, IDC_STATUS);
        textExtent = TextExtent(hStatus, L"x");
        longExtent = TextExtent(hStatus, DEVICE_FOUND);
        dlg.SetStatus(DEVICE_FOUND);
        dlg.SetStatus(L"x");
    });
    script.Then("the short text on the skin", [&] {
        m_pScreen.reset(new CScreenPixels(dlg.m_hWnd));
        return CheckTextOnSkin(*m_pScreen, skin, rcStatus, textExtent).empty();
    }, [&] { dlg.PostMessage(WM_COMMAND, IDCANCEL); });
    EXPECT_EQ(IDCANCEL, script.Run(dlg)) << script.Failure();
    ASSERT_TRUE(m_pScreen);
    EXPECT_GT(longExtent.cx, 4 * textExtent.cx);
    EXPECT_EQ("", CheckTextOnSkin(*m_pScreen, skin, rcStatus, textExtent));
}

namespace
{
bool HasWhite(const CScreenPixels& screen, const RECT& rc)
{
    for (int y = rc.top + 2; y < rc.bottom - 2; ++y)
        for (int x = rc.left + 2; x < rc.right - 2; ++x)
            if (screen.At(x, y) == WHITE)
                return true;
    return false;
}

// How many pixels of white each edge of rc shows, counted inwards from the
// edge at every place along it away from the rounded corners, e.g. "left 1,
// top 1, right 2, bottom 2"; "1-2" where it is not the same all along.
std::string OutlineWidths(const CScreenPixels& screen, const RECT& rc)
{
    const int CORNER = 4;
    const struct
    {
        const char* pszName;
        POINT ptStart;
        POINT ptAlong;
        POINT ptInwards;
        int nLength;
    } edges[] = {
        {"left", {rc.left, rc.top}, {0, 1}, {1, 0}, rc.bottom - rc.top},
        {"top", {rc.left, rc.top}, {1, 0}, {0, 1}, rc.right - rc.left},
        {"right", {rc.right - 1, rc.top}, {0, 1}, {-1, 0}, rc.bottom - rc.top},
        {"bottom", {rc.left, rc.bottom - 1}, {1, 0}, {0, -1}, rc.right - rc.left},
    };
    const int nDeepest = std::min(rc.right - rc.left, rc.bottom - rc.top) / 2;
    std::string strWidths;
    for (const auto& e : edges)
    {
        int nMin = nDeepest, nMax = 0;
        for (int n = CORNER; n < e.nLength - CORNER; ++n)
        {
            const int x = e.ptStart.x + n * e.ptAlong.x;
            const int y = e.ptStart.y + n * e.ptAlong.y;
            int nWidth = 0;
            while (nWidth < nDeepest && screen.At(x + nWidth * e.ptInwards.x, y + nWidth * e.ptInwards.y) == WHITE)
                ++nWidth;
            nMin = std::min(nMin, nWidth);
            nMax = std::max(nMax, nWidth);
        }
        strWidths += std::string(strWidths.empty() ? "" : ", ") + e.pszName + " " + std::to_string(nMin) +
                     (nMax == nMin ? "" : "-" + std::to_string(nMax));
    }
    return strWidths;
}
} // namespace

// Flat 0x404040 with the caption in white in the middle; the outline only on hover.
TEST_F(SkinPaint, UpgradeButtonFillOutlineAndCaption)
{
    CProgramResources resources;
    const CDecodedImage skin(resources.Module(), IDR_SKIN_BACKGROUND);
    CTolvaneDlg dlg;
    CDialogScript script;
    RECT rcUpgrade = {};
    std::unique_ptr<CScreenPixels> shots[4];
    auto outlined = [&](const CScreenPixels& s) {
        const int xMid = (rcUpgrade.left + rcUpgrade.right) / 2;
        const int yMid = (rcUpgrade.top + rcUpgrade.bottom) / 2;
        return s.At(rcUpgrade.left, yMid) == WHITE && s.At(rcUpgrade.right - 1, yMid) == WHITE &&
               s.At(xMid, rcUpgrade.top) == WHITE && s.At(xMid, rcUpgrade.bottom - 1) == WHITE;
    };
    auto plain = [&](const CScreenPixels& s) {
        const int yMid = (rcUpgrade.top + rcUpgrade.bottom) / 2;
        return s.At(rcUpgrade.left, yMid) == UPGRADE_FILL && s.At(rcUpgrade.left + 1, yMid) == UPGRADE_FILL &&
               s.At(rcUpgrade.left, rcUpgrade.top) == UPGRADE_FILL;
    };
    ShowOnTop(dlg, script, skin);
    // The last case takes the caption away: the next draw shows the change.
    for (int nCase : {0, 1, 2, 3})
    {
        script.Do("set the state", [&, nCase] {
            rcUpgrade = ClientRectOf(dlg.m_hWnd, IDC_BTN_UPGRADE);
            dlg.m_nUpgradeState = nCase == 3 ? 0 : nCase;
            if (nCase == 3)
                ::SetDlgItemTextW(dlg.m_hWnd, IDC_BTN_UPGRADE, L"");
            Repaint(dlg, IDC_BTN_UPGRADE);
        });
        script.Then("drawn", AfterDraw(IDC_BTN_UPGRADE, [&, nCase] {
                        shots[nCase].reset(new CScreenPixels(dlg.m_hWnd));
                        const CScreenPixels& shot = *shots[nCase];
                        return nCase == 1 ? outlined(shot) : plain(shot) && (nCase == 3) == !HasWhite(shot, rcUpgrade);
                    }),
                    [&, nCase] {
            if (nCase == 1)
                SaveScreenshot("upgrade_outline_set_directly", dlg.m_hWnd);
        });
    }
    script.Do("end", [&] { dlg.PostMessage(WM_COMMAND, IDCANCEL); });
    EXPECT_EQ(IDCANCEL, script.Run(dlg)) << script.Failure();

    for (int nCase : {0, 1, 2, 3})
    {
        ASSERT_TRUE(shots[nCase]) << nCase;
        const CScreenPixels& s = *shots[nCase];
        EXPECT_EQ(nCase == 1, outlined(s)) << nCase;
        EXPECT_EQ(nCase != 1, plain(s)) << nCase;
        // Inside the outline: the fill, and the caption's white.
        size_t nOther = 0;
        RECT rcCaption = {rcUpgrade.right, rcUpgrade.bottom, rcUpgrade.left, rcUpgrade.top};
        for (int y = rcUpgrade.top + 2; y < rcUpgrade.bottom - 2; ++y)
        {
            for (int x = rcUpgrade.left + 2; x < rcUpgrade.right - 2; ++x)
            {
                const COLORREF cr = s.At(x, y);
                if (cr == UPGRADE_FILL)
                    continue;
                rcCaption = RECT{std::min<LONG>(rcCaption.left, x), std::min<LONG>(rcCaption.top, y),
                                 std::max<LONG>(rcCaption.right, x + 1), std::max<LONG>(rcCaption.bottom, y + 1)};
                // Glyph edges blend white into the fill: grey, never coloured or darker.
                nOther += !(GetRValue(cr) == GetGValue(cr) && GetGValue(cr) == GetBValue(cr) && GetRValue(cr) > 0x40);
            }
        }
        EXPECT_EQ(0u, nOther) << nCase;
        if (nCase == 3)
        {
            EXPECT_TRUE(::IsRectEmpty(&rcCaption));
            continue;
        }
        EXPECT_TRUE(HasWhite(s, rcUpgrade)) << nCase;
        EXPECT_NEAR((rcUpgrade.left + rcUpgrade.right) / 2.0, (rcCaption.left + rcCaption.right) / 2.0, 2.0) << nCase;
        EXPECT_NEAR((rcUpgrade.top + rcUpgrade.bottom) / 2.0, (rcCaption.top + rcCaption.bottom) / 2.0, 3.0) << nCase;
    }
    // The outline's pen is 2 pixels wide: whole on the right and at the
    // bottom, where it falls inside the button, which clips half of it on the
    // left and at the top.
    EXPECT_EQ("left 1, top 1, right 2, bottom 2", OutlineWidths(*shots[1], rcUpgrade));
}

namespace
{
// The erase alone, into a bitmap of the client's size filled with magenta:
// what it paints, and what it leaves.
struct ERASE_RESULT
{
    LRESULT lResult = 0;
    int nWidth = 0;
    int nHeight = 0;
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * nWidth + x]; }
};

const COLORREF UNERASED = RGB(255, 0, 255);

ERASE_RESULT EraseIntoBitmap(HWND hDlg)
{
    ERASE_RESULT result;
    RECT rcClient = {};
    ::GetClientRect(hDlg, &rcClient);
    result.nWidth = rcClient.right;
    result.nHeight = rcClient.bottom;
    CDibCanvas canvas(result.nWidth, result.nHeight);
    canvas.Fill(UNERASED);
    result.lResult = ::SendMessageW(hDlg, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.DC()), 0);
    result.pixels = canvas.Pixels();
    return result;
}

// Whether cr is the skin's pixel at (sx, sy) or at a neighbour: a stretch may
// round its source position either way.
bool SkinNear(const CDecodedImage& skin, int sx, int sy, COLORREF cr)
{
    for (int dy = -1; dy <= 1; ++dy)
    {
        for (int dx = -1; dx <= 1; ++dx)
        {
            const int x = sx + dx;
            const int y = sy + dy;
            if (x >= 0 && y >= 0 && x < skin.Width() && y < skin.Height() && skin.Rgb(x, y) == cr)
                return true;
        }
    }
    return false;
}
} // namespace

// The erase lays the whole skin over the client area, stretched when the area
// is larger, and leaves the close button and the label out.
TEST_F(SkinPaint, EraseLaysTheSkinAroundTheCloseButtonAndLabel)
{
    struct
    {
        const char* pszName;
        int cx, cy;
    } const cases[] = {{"skin's size", 800, 320}, {"larger than the skin", 1000, 400}};
    CProgramResources resources;
    const CDecodedImage skin(resources.Module(), IDR_SKIN_BACKGROUND);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CTolvaneDlg dlg;
        CDialogScript script;
        ERASE_RESULT erase;
        RECT rcClose = {}, rcStatus = {};
        script.Do("erase", [&] {
            ::SetWindowPos(dlg.m_hWnd, nullptr, 0, 0, c.cx, c.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            rcClose = ClientRectOf(dlg.m_hWnd, IDC_BTN_CLOSE);
            rcStatus = ClientRectOf(dlg.m_hWnd, IDC_STATUS);
            erase = EraseIntoBitmap(dlg.m_hWnd);
            dlg.PostMessage(WM_COMMAND, IDCANCEL);
        });
        EXPECT_EQ(IDCANCEL, script.Run(dlg)) << script.Failure();
        EXPECT_TRUE(erase.lResult);
        ASSERT_EQ(c.cx, erase.nWidth);
        ASSERT_EQ(c.cy, erase.nHeight);

        size_t nLeftOutPainted = 0, nSkinMissing = 0, nNotSkin = 0;
        for (int y = 0; y < erase.nHeight; ++y)
        {
            for (int x = 0; x < erase.nWidth; ++x)
            {
                const COLORREF cr = erase.At(x, y);
                if (Contains(rcClose, x, y) || Contains(rcStatus, x, y))
                {
                    nLeftOutPainted += cr != UNERASED;
                    continue;
                }
                nSkinMissing += cr == UNERASED;
                const int sx = x * skin.Width() / erase.nWidth;
                const int sy = y * skin.Height() / erase.nHeight;
                if (c.cx == skin.Width())
                    nNotSkin += cr != skin.Rgb(x, y);
                else if (x % 7 == 0 && y % 7 == 0)
                    nNotSkin += !SkinNear(skin, sx, sy, cr);
            }
        }
        EXPECT_EQ(0u, nLeftOutPainted);
        EXPECT_EQ(0u, nSkinMissing);
        EXPECT_EQ(0u, nNotSkin);
        EXPECT_EQ(742, rcClose.left);
        EXPECT_EQ(30, rcStatus.left);
    }
}

// In a client area larger than the skin only the erase stretches: the close
// button's background and the copy under the label take the skin one to one.
TEST_F(SkinPaint, LargerClientStretchesOnlyTheErase)
{
    CTestStripProgram program;
    ASSERT_NE(nullptr, program.Module());
    const CDecodedImage skin(program.Module(), IDR_SKIN_BACKGROUND);
    CTolvaneDlg dlg;
    CDialogScript script;
    RECT rcClose = {}, rcStatus = {};
    SIZE textExtent = {};
    auto closeBackgroundOneToOne = [&](const CScreenPixels& s) {
        size_t nMismatches = 0;
        for (int r = 0; r < FRAME_HEIGHT; ++r)
            for (int c = 0; c < CLEAR_COLUMNS; ++c)
                nMismatches += s.At(rcClose.left + c, rcClose.top + r) != skin.Rgb(rcClose.left + c, rcClose.top + r);
        return nMismatches;
    };
    ShowOnTop(dlg, script, skin);
    script.Do("enlarge", [&] {
        // All of it on the screen, where it can be read back.
        ::SetWindowPos(dlg.m_hWnd, nullptr, 100, 300, 1000, 400, SWP_NOZORDER);
    });
    script.Do("repaint", [&] {
        ::RedrawWindow(dlg.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        rcClose = ClientRectOf(dlg.m_hWnd, IDC_BTN_CLOSE);
        rcStatus = ClientRectOf(dlg.m_hWnd, IDC_STATUS);
        textExtent = TextExtent(::GetDlgItem(dlg.m_hWnd, IDC_STATUS), ControlText(dlg.m_hWnd, IDC_STATUS));
    });
    // Around them the skin is stretched: a band of the skin's title bar, one to
    // one, would not fit.
    size_t nStretched = 0, nOneToOne = 0, nSamples = 0;
    auto sampleTitleBar = [&](const CScreenPixels& s) {
        nStretched = nOneToOne = nSamples = 0;
        for (int y = 0; y < 90; y += 3)
        {
            for (int x = 60; x < 700; x += 5, ++nSamples)
            {
                nStretched += SkinNear(skin, x * 800 / 1000, y * 320 / 400, s.At(x, y));
                nOneToOne += s.At(x, y) == skin.Rgb(x, y);
            }
        }
        return nStretched == nSamples;
    };
    script.Then("painted", [&] {
        m_pScreen.reset(new CScreenPixels(dlg.m_hWnd));
        return m_pScreen->Width() == 1000 && closeBackgroundOneToOne(*m_pScreen) == 0 &&
               CheckTextOnSkin(*m_pScreen, skin, rcStatus, textExtent).empty() && sampleTitleBar(*m_pScreen);
    }, [&] {
        SaveScreenshot("larger_client", dlg.m_hWnd);
        dlg.PostMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, script.Run(dlg)) << script.Failure();
    ASSERT_TRUE(m_pScreen);
    const CScreenPixels& s = *m_pScreen;
    ASSERT_EQ(1000, s.Width());
    EXPECT_EQ(0u, closeBackgroundOneToOne(s));
    EXPECT_EQ("", CheckTextOnSkin(s, skin, rcStatus, textExtent));
    sampleTitleBar(s);
    EXPECT_EQ(nSamples, nStretched);
    EXPECT_LT(nOneToOne, nSamples * 3 / 4);
}

namespace
{
// The erases and paints a window gets.
class CPaintCount
{
public:
    void Attach(HWND hWnd)
    {
        m_hook.Attach(hWnd, [this](HWND, UINT nMessage, WPARAM, LPARAM) {
            if (nMessage == WM_ERASEBKGND)
                ++m_nErases;
            else if (nMessage == WM_PAINT)
                ++m_nPaints;
        });
    }
    size_t Erases() const { return m_nErases; }
    size_t Paints() const { return m_nPaints; }

private:
    size_t m_nErases = 0;
    size_t m_nPaints = 0;
    CWindowHook m_hook;
};

// The whole window repainted now: erase, paint, and every child with its
// owner drawing.
void RedrawWhole(HWND hDlg)
{
    ::RedrawWindow(hDlg, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// The fewest GDI objects the process holds over a few whole repaints: a
// paint may hold temporaries, and the system makes some objects lazily.
DWORD GdiFloorOverRepaints(HWND hDlg, int nRepaints)
{
    DWORD dwFloor = MAXDWORD;
    for (int i = 0; i < nRepaints; ++i)
    {
        RedrawWhole(hDlg);
        dwFloor = std::min(dwFloor, CountGdiObjects());
    }
    return dwFloor;
}
} // namespace

// Many whole repaints of the window, each with its erase, its paint and both
// buttons' owner drawing, leave the process holding no more GDI objects than
// a few did: every handler gives back what it made.
TEST_F(SkinPaint, RepaintsGiveBackEveryGdiObject)
{
    const int REPAINTS = 50;
    const int SAMPLES = 5;
    CProgramResources resources;
    const CDecodedImage skin(resources.Module(), IDR_SKIN_BACKGROUND);
    CTolvaneDlg dlg;
    CDialogScript script;
    CPaintCount paints;
    DWORD dwBefore = 0, dwAfter = 0;
    size_t nErases = 0, nPaints = 0, nCloseDraws = 0, nUpgradeDraws = 0;
    ShowOnTop(dlg, script, skin);
    script.Do("repaint", [&] {
        paints.Attach(dlg.m_hWnd);
        GdiFloorOverRepaints(dlg.m_hWnd, SAMPLES); // what the system makes once
        dwBefore = GdiFloorOverRepaints(dlg.m_hWnd, SAMPLES);
        const size_t nErasesBefore = paints.Erases(), nPaintsBefore = paints.Paints();
        const size_t nDrawsBefore = m_draws.Entries().size();
        for (int i = 0; i < REPAINTS; ++i)
            RedrawWhole(dlg.m_hWnd);
        nErases = paints.Erases() - nErasesBefore;
        nPaints = paints.Paints() - nPaintsBefore;
        for (size_t n = nDrawsBefore; n < m_draws.Entries().size(); ++n)
            (m_draws.Entries()[n].nID == IDC_BTN_CLOSE ? nCloseDraws : nUpgradeDraws) += 1;
        dwAfter = GdiFloorOverRepaints(dlg.m_hWnd, SAMPLES);
        dlg.PostMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, script.Run(dlg)) << script.Failure();
    // Each repaint went through the dialog's own handlers.
    EXPECT_EQ(static_cast<size_t>(REPAINTS), nErases);
    EXPECT_EQ(static_cast<size_t>(REPAINTS), nPaints);
    EXPECT_EQ(static_cast<size_t>(REPAINTS), nCloseDraws);
    EXPECT_EQ(static_cast<size_t>(REPAINTS), nUpgradeDraws);
    ASSERT_NE(0u, dwBefore);
    EXPECT_LE(dwAfter, dwBefore);
}

namespace
{
// Wine gives a minimised window an empty client area, where the system this
// tool is for gives a caption-less popup its whole minimised rectangle. This
// subclass gives the dialog a client area as there, and a place on the
// screen. Wine keeps its own minimised size, 160 by 24 (the system's is 160
// by 28 with its taller captions).
const POINT MINIMIZED_PLACE = {100, 900};
const UINT_PTR MINIMIZED_SUBCLASS_ID = 0x7E59;

LRESULT CALLBACK MinimizedGeometryProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (nMessage == WM_WINDOWPOSCHANGING && ::IsIconic(hWnd))
    {
        WINDOWPOS* pPos = reinterpret_cast<WINDOWPOS*>(lParam);
        pPos->x = MINIMIZED_PLACE.x;
        pPos->y = MINIMIZED_PLACE.y;
        pPos->flags &= ~SWP_NOMOVE;
    }
    // No frame: the whole window is client area.
    if (nMessage == WM_NCCALCSIZE && ::IsIconic(hWnd))
        return 0;
    if (nMessage == WM_NCDESTROY)
        ::RemoveWindowSubclass(hWnd, &MinimizedGeometryProc, MINIMIZED_SUBCLASS_ID);
    return ::DefSubclassProc(hWnd, nMessage, wParam, lParam);
}
} // namespace

// Minimised, the paint draws the icon alone, centred by
// ((width - SM_CXICON + 1) / 2, (height - SM_CYICON + 1) / 2), truncated
// toward zero: (64, -3) in Wine's 160 by 24 (and (64, -1) in 160 by 28).
TEST_F(SkinPaint, MinimizedShowsTheIconCentred)
{
    const int ICON_X = 64;
    const int ICON_Y = -3;
    CProgramResources resources;
    const CDecodedImage skin(resources.Module(), IDR_SKIN_BACKGROUND);
    CTolvaneDlg dlg;
    const std::vector<ICON_PIXEL> icon = OpaqueIconPixels(dlg.m_hIcon);
    size_t nVisible = 0;
    for (const ICON_PIXEL& p : icon)
        nVisible += p.y >= -ICON_Y && p.y < 24 - ICON_Y;
    CDialogScript script;
    RECT rcClient = {};
    ShowOnTop(dlg, script, skin);
    script.Do("minimise", [&] {
        ::SetWindowSubclass(dlg.m_hWnd, &MinimizedGeometryProc, MINIMIZED_SUBCLASS_ID, 0);
        dlg.PostMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    });
    script.Then("minimised", [&] { return ::IsIconic(dlg.m_hWnd) != FALSE; },
                [&] {
                    ::GetClientRect(dlg.m_hWnd, &rcClient);
                    ::SetWindowPos(dlg.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                    ::RedrawWindow(dlg.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
                });
    script.Then("the icon shows", [&] {
        m_pScreen.reset(new CScreenPixels(dlg.m_hWnd));
        return IconPixelsShownAt(*m_pScreen, icon, ICON_X, ICON_Y) == nVisible;
    }, [&] {
        SaveScreenshot("minimized", dlg.m_hWnd);
        dlg.PostMessage(WM_SYSCOMMAND, SC_RESTORE);
        dlg.PostMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, script.Run(dlg)) << script.Failure();
    EXPECT_EQ(160, rcClient.right);
    EXPECT_EQ(24, rcClient.bottom);
    ASSERT_TRUE(m_pScreen);
    EXPECT_EQ(nVisible, IconPixelsShownAt(*m_pScreen, icon, ICON_X, ICON_Y));
    // The icon nowhere else: not one row off, not at its place on the skin.
    EXPECT_LT(IconPixelsShownAt(*m_pScreen, icon, ICON_X, ICON_Y - 1), nVisible / 2);
    EXPECT_LT(IconPixelsShownAt(*m_pScreen, icon, 20, 10), nVisible / 10);
}

// Static controls draw white text with no background of their own; every other
// kind of control gets what the dialog's default processing gives it.
TEST_F(SkinPaint, ControlColoursAndDragIcon)
{
    CProgramResources resources;
    CTolvaneDlg dlg;
    CDialogScript script;
    struct RESULT
    {
        UINT nMessage;
        HBRUSH hbr;
        HBRUSH hbrDefault;
        COLORREF crText;
        int nBkMode;
    };
    std::vector<RESULT> results;
    HICON hDragIcon = nullptr;
    script.Do("ask", [&] {
        HDC hDC = ::CreateCompatibleDC(nullptr);
        const struct
        {
            UINT nMessage;
            int nID;
        } asks[] = {{WM_CTLCOLORSTATIC, IDC_STATUS}, {WM_CTLCOLORBTN, IDC_BTN_UPGRADE}, {WM_CTLCOLORDLG, 0},
                    {WM_CTLCOLOREDIT, IDC_PROGRESS}};
        for (const auto& a : asks)
        {
            HWND hControl = a.nID ? ::GetDlgItem(dlg.m_hWnd, a.nID) : dlg.m_hWnd;
            ::SetTextColor(hDC, RGB(1, 2, 3));
            ::SetBkMode(hDC, OPAQUE);
            const HBRUSH hbrDefault = reinterpret_cast<HBRUSH>(
                ::DefDlgProcW(dlg.m_hWnd, a.nMessage, reinterpret_cast<WPARAM>(hDC), reinterpret_cast<LPARAM>(hControl)));
            ::SetTextColor(hDC, RGB(1, 2, 3));
            ::SetBkMode(hDC, OPAQUE);
            const HBRUSH hbr = reinterpret_cast<HBRUSH>(
                dlg.SendMessage(a.nMessage, reinterpret_cast<WPARAM>(hDC), reinterpret_cast<LPARAM>(hControl)));
            results.push_back(RESULT{a.nMessage, hbr, hbrDefault, ::GetTextColor(hDC), ::GetBkMode(hDC)});
        }
        ::DeleteDC(hDC);
        hDragIcon = reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON));
        dlg.PostMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, script.Run(dlg)) << script.Failure();
    ASSERT_EQ(4u, results.size());
    EXPECT_EQ(static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)), results[0].hbr);
    EXPECT_EQ(WHITE, results[0].crText);
    EXPECT_EQ(TRANSPARENT, results[0].nBkMode);
    for (size_t i = 1; i < results.size(); ++i)
    {
        SCOPED_TRACE(results[i].nMessage);
        EXPECT_EQ(results[i].hbrDefault, results[i].hbr);
        EXPECT_NE(WHITE, results[i].crText);
    }
    EXPECT_NE(nullptr, dlg.m_hIcon);
    EXPECT_EQ(dlg.m_hIcon, hDragIcon);
}
