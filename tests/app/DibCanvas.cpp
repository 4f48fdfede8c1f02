/*
 * Gives tests a memory DC to draw into and reads the result back. The constructor makes a 32-bit
 * top-down DIB section and selects it, Fill paints the whole area, and Pixels turns the raw bytes
 * into COLORREF values, row 0 first.
 */
#include "DibCanvas.h"

CDibCanvas::CDibCanvas(int nWidth, int nHeight)
    : m_nWidth(nWidth), m_nHeight(nHeight), m_hDC(::CreateCompatibleDC(nullptr)), m_hDib(nullptr), m_hOld(nullptr),
      m_pBits(nullptr)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = nWidth;
    bmi.bmiHeader.biHeight = -nHeight; // top-down: row 0 first
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    m_hDib = ::CreateDIBSection(m_hDC, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    m_pBits = static_cast<const BYTE*>(pBits);
    // The previous object is kept so the destructor can select it back before deleting the DIB.
    m_hOld = ::SelectObject(m_hDC, m_hDib);
}

CDibCanvas::~CDibCanvas()
{
    ::SelectObject(m_hDC, m_hOld);
    ::DeleteObject(m_hDib);
    ::DeleteDC(m_hDC);
}

void CDibCanvas::Fill(COLORREF cr)
{
    HBRUSH hBrush = ::CreateSolidBrush(cr);
    const RECT rc = {0, 0, m_nWidth, m_nHeight};
    ::FillRect(m_hDC, &rc, hBrush);
    ::DeleteObject(hBrush);
}

std::vector<COLORREF> CDibCanvas::Pixels() const
{
    ::GdiFlush();
    std::vector<COLORREF> pixels(m_pBits != nullptr ? static_cast<size_t>(m_nWidth) * m_nHeight : 0);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = RGB(m_pBits[i * 4 + 2], m_pBits[i * 4 + 1], m_pBits[i * 4]);
    return pixels;
}
