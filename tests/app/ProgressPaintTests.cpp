// The progress bar's own painting, read back from the screen.
#include "app/CustomProgressCtrl.h"
#include "tests/app/ScreenPixels.h"

#include <gtest/gtest.h>

namespace
{
const COLORREF BACKGROUND = 0x282828;
const COLORREF BAR = 0x0000FF;
const COLORREF TEXT = 0xFFFFFF;
const int BAR_WIDTH = 740;
const int BAR_HEIGHT = 32;
const DWORD SETTLE_MS = 150;
// Low on the screen, away from where dialogs of other tests come up.
const int HOST_X = 40;
const int HOST_Y = 900;

// A topmost popup holding one 740 by 32 progress control bound to the class.
class ProgressPaint : public testing::Test
{
protected:
    // The common controls must be registered before the progress class can be created.
    void SetUp() override
    {
        INITCOMMONCONTROLSEX init = {sizeof(init), ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&init);
        // Topmost, so that reading the screen back sees the bar and not a window above it; the
        // host leaves a 10-pixel margin on each side of the bar.
        m_hHost = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, HOST_X, HOST_Y,
                                    BAR_WIDTH + 20, BAR_HEIGHT + 20, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_hHost);
        HWND hBar = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 10, 10, BAR_WIDTH,
                                      BAR_HEIGHT, m_hHost, nullptr, nullptr, nullptr);
        // Binds the custom painting class to the plain control, so every paint of hBar goes
        // through it.
        ASSERT_TRUE(m_bar.SubclassWindow(hBar));
        ::SetForegroundWindow(m_hHost);
        PumpFor(SETTLE_MS);
    }

    void TearDown() override
    {
        m_bar.UnsubclassWindow();
        ::DestroyWindow(m_hHost);
    }

    // Paints the bar now and gives the screen time to show it.
    CScreenPixels Paint()
    {
        // Invalidating and then updating sends WM_PAINT at once; the pump lets the result reach
        // the screen before it is read over the bar's client area.
        m_bar.Invalidate();
        m_bar.UpdateWindow();
        PumpFor(SETTLE_MS);
        return CScreenPixels(m_bar.m_hWnd);
    }

    HWND m_hHost = nullptr;
    CCustomProgressCtrl m_bar;
};
} // namespace

TEST_F(ProgressPaint, BarCoversThePositionsShareOfTheWidth)
{
    struct
    {
        int nPos;
        int nWidth;
    } cases[] = {{0, 0}, {1, 7}, {50, 370}, {99, 732}, {100, 740}};
    m_bar.SetRange(0, 100);
    m_bar.SetText(L"");
    for (const auto& c : cases)
    {
        m_bar.SetPos(c.nPos);
        CScreenPixels pixels = Paint();
        ASSERT_EQ(BAR_WIDTH, pixels.Width());
        // Top, middle and bottom rows, so the bar must fill the control's full height.
        for (int y : {0, BAR_HEIGHT / 2, BAR_HEIGHT - 1})
        {
            EXPECT_EQ(c.nWidth, pixels.RunFromLeft(y, BAR)) << "pos " << c.nPos << " row " << y;
            // Short of full, the rightmost column must still show the background.
            if (c.nWidth < BAR_WIDTH)
            {
                EXPECT_EQ(BACKGROUND, pixels.At(BAR_WIDTH - 1, y)) << "pos " << c.nPos;
            }
        }
        // Empty text: nothing white anywhere.
        RECT rcText = pixels.BoundsOf(TEXT);
        EXPECT_TRUE(::IsRectEmpty(&rcText)) << "pos " << c.nPos;
    }
}

TEST_F(ProgressPaint, TextIsWhiteAndCentredOverBarAndBackground)
{
    m_bar.SetRange(0, 100);
    m_bar.SetPos(30);
    m_bar.SetText(L"30%");
    CScreenPixels pixels = Paint();
    RECT rcText = pixels.BoundsOf(TEXT);
    ASSERT_FALSE(::IsRectEmpty(&rcText));
    // The text's bounding box must be centred within 3 pixels of (370, 16), the bar's middle.
    EXPECT_NEAR(BAR_WIDTH / 2.0, (rcText.left + rcText.right) / 2.0, 3.0);
    EXPECT_NEAR(BAR_HEIGHT / 2.0, (rcText.top + rcText.bottom) / 2.0, 3.0);
    // Bar and background around the text keep their colours.
    EXPECT_EQ(BAR, pixels.At(0, 0));
    EXPECT_EQ(BACKGROUND, pixels.At(BAR_WIDTH - 1, 0));
}

TEST_F(ProgressPaint, BarAndBackgroundShowBetweenTheGlyphs)
{
    // The bar ends under the middle of the text: left of it the bar shows
    // through the text's box, right of it the background.
    m_bar.SetRange(0, 100);
    // Position 50 ends the bar at x = 370, the middle, where the centred text also stands; the two
    // asserts check that the text box straddles it.
    m_bar.SetPos(50);
    m_bar.SetText(L"50%");
    CScreenPixels pixels = Paint();
    RECT rcText = pixels.BoundsOf(TEXT);
    ASSERT_LT(rcText.left, BAR_WIDTH / 2);
    ASSERT_GT(rcText.right, BAR_WIDTH / 2);
    int nBarInBox = 0;
    int nBackgroundInBox = 0;
    int nOnTheWrongSide = 0;
    for (int y = rcText.top; y < rcText.bottom; ++y)
    {
        for (int x = rcText.left; x < rcText.right; ++x)
        {
            const COLORREF cr = pixels.At(x, y);
            nBarInBox += cr == BAR;
            nBackgroundInBox += cr == BACKGROUND;
            // Counts background left of the bar's end or bar right of it; white text pixels count
            // toward neither.
            nOnTheWrongSide += cr == (x < BAR_WIDTH / 2 ? BACKGROUND : BAR);
        }
    }
    EXPECT_GT(nBarInBox, 0);
    EXPECT_GT(nBackgroundInBox, 0);
    EXPECT_EQ(0, nOnTheWrongSide);
}

TEST_F(ProgressPaint, RangeWithoutSpanDrawsNoBarButTheText)
{
    struct
    {
        int nLower, nUpper, nPos;
    } cases[] = {{10, 10, 10}, {100, 0, 50}};
    m_bar.SetText(L"100%");
    for (const auto& c : cases)
    {
        m_bar.SetRange32(c.nLower, c.nUpper);
        m_bar.SetPos(c.nPos);
        CScreenPixels pixels = Paint();
        RECT rcBar = pixels.BoundsOf(BAR);
        EXPECT_TRUE(::IsRectEmpty(&rcBar)) << c.nLower << "," << c.nUpper;
        EXPECT_EQ(BACKGROUND, pixels.At(0, 0));
        RECT rcText = pixels.BoundsOf(TEXT);
        EXPECT_FALSE(::IsRectEmpty(&rcText)) << c.nLower << "," << c.nUpper;
    }
}

TEST_F(ProgressPaint, SettingTheTextAloneRepaintsNothing)
{
    m_bar.SetRange(0, 100);
    m_bar.SetPos(50);
    m_bar.SetText(L"");
    Paint();
    // SetText only stores the string; the control is not invalidated, so the screen read below
    // shows no white until Paint forces a repaint.
    m_bar.SetText(L"88%");
    EXPECT_STREQ(L"88%", m_bar.m_strText);
    PumpFor(SETTLE_MS);
    CScreenPixels before(m_bar.m_hWnd);
    RECT rcBefore = before.BoundsOf(TEXT);
    EXPECT_TRUE(::IsRectEmpty(&rcBefore));

    CScreenPixels after = Paint();
    RECT rcAfter = after.BoundsOf(TEXT);
    EXPECT_FALSE(::IsRectEmpty(&rcAfter));
}
