#pragma once

#include <windows.h>

#include <vector>

// What the screen shows over a window's client area, read back through a
// screen DC; Width() by Height() COLORREF values, row by row.
class CScreenPixels
{
public:
    explicit CScreenPixels(HWND hWnd);
    // What the screen shows in this rectangle of screen coordinates.
    explicit CScreenPixels(const RECT& rcScreen);

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    COLORREF At(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_nWidth + x]; }
    // Leading pixels of row y that have this colour.
    int RunFromLeft(int y, COLORREF cr) const;
    // Bounding box of the pixels of this colour; empty when there are none.
    RECT BoundsOf(COLORREF cr) const;

private:
    void Read(int x, int y);

    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<COLORREF> m_pixels;
};

// Handles pending messages for a while, so windows paint and reach the screen.
void PumpFor(DWORD dwMilliseconds);
