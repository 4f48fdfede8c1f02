/*
 * Reads back what the screen shows over a window's client area or a given screen rectangle. Each
 * construction copies the area with BitBlt from a screen DC into a CDibCanvas and keeps its pixels
 * row by row, and the lookups scan that copy. PumpFor lets windows paint before such a read.
 */
#include "ScreenPixels.h"

#include "DibCanvas.h"

CScreenPixels::CScreenPixels(HWND hWnd)
{
    RECT rc = {};
    ::GetClientRect(hWnd, &rc);
    POINT origin = {0, 0};
    ::ClientToScreen(hWnd, &origin);
    // The client rectangle's origin is always 0,0, so right and bottom are the width and height.
    m_nWidth = rc.right;
    m_nHeight = rc.bottom;
    Read(origin.x, origin.y);
}

CScreenPixels::CScreenPixels(const RECT& rcScreen)
    : m_nWidth(rcScreen.right - rcScreen.left), m_nHeight(rcScreen.bottom - rcScreen.top)
{
    Read(rcScreen.left, rcScreen.top);
}

void CScreenPixels::Read(int x, int y)
{
    // Either size not positive leaves both zero with no pixels, so At must not be called on such a
    // capture.
    if (m_nWidth <= 0 || m_nHeight <= 0)
    {
        m_nWidth = m_nHeight = 0;
        return;
    }

    CDibCanvas canvas(m_nWidth, m_nHeight);
    HDC hScreen = ::GetDC(nullptr);
    ::BitBlt(canvas.DC(), 0, 0, m_nWidth, m_nHeight, hScreen, x, y, SRCCOPY);
    ::ReleaseDC(nullptr, hScreen);
    m_pixels = canvas.Pixels();
}

int CScreenPixels::RunFromLeft(int y, COLORREF cr) const
{
    int x = 0;
    while (x < m_nWidth && At(x, y) == cr)
        ++x;
    return x;
}

RECT CScreenPixels::BoundsOf(COLORREF cr) const
{
    // Starts inverted (left at the width, right at 0); any match makes right at least 1, so right
    // still 0 means no match. One pixel at (5, 3) gives {5, 3, 6, 4}.
    RECT rc = {m_nWidth, m_nHeight, 0, 0};
    for (int y = 0; y < m_nHeight; ++y)
    {
        for (int x = 0; x < m_nWidth; ++x)
        {
            if (At(x, y) != cr)
                continue;
            rc.left = x < rc.left ? x : rc.left;
            rc.top = y < rc.top ? y : rc.top;
            rc.right = x + 1 > rc.right ? x + 1 : rc.right;
            rc.bottom = y + 1 > rc.bottom ? y + 1 : rc.bottom;
        }
    }
    if (rc.right == 0)
        rc = RECT{0, 0, 0, 0};
    return rc;
}

void PumpFor(DWORD dwMilliseconds)
{
    const DWORD dwStart = ::GetTickCount();
    // The loop runs at least one pass even for zero; the unsigned subtraction stays correct across
    // a GetTickCount wrap.
    do
    {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(5);
    } while (::GetTickCount() - dwStart < dwMilliseconds);
}
