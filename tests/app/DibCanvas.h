#pragma once

#include <windows.h>

#include <vector>

// A 32-bit top-down DIB section selected into a memory DC: something is drawn
// into DC(), and Pixels() reads it back as COLORREF values, row by row.
class CDibCanvas
{
public:
    CDibCanvas(int nWidth, int nHeight);
    ~CDibCanvas();
    CDibCanvas(const CDibCanvas&) = delete;
    CDibCanvas& operator=(const CDibCanvas&) = delete;

    HDC DC() const { return m_hDC; }
    void Fill(COLORREF cr);
    std::vector<COLORREF> Pixels() const;

private:
    int m_nWidth;
    int m_nHeight;
    HDC m_hDC;
    HBITMAP m_hDib;
    HGDIOBJ m_hOld;
    const BYTE* m_pBits;
};
