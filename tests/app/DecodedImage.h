#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// A PNG stored as raw data in a module, decoded by the program's own image
// class: the pixels the window starts from. Straight alpha, 0xAARRGGBB.
class CDecodedImage
{
public:
    CDecodedImage(HINSTANCE hModule, UINT nID);

    bool IsLoaded() const { return m_nWidth > 0; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    uint32_t Argb(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_nWidth + x]; }
    // The colour alone, as the screen shows an opaque pixel.
    COLORREF Rgb(int x, int y) const;

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<uint32_t> m_pixels;
};
