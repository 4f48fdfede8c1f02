#pragma once

#include <windows.h>
#include <objidl.h>

namespace ATL
{
// A decoded image held as a 32-bit top-down DIB section, its alpha channel as
// the file gives it (straight, not premultiplied). Decoding goes through
// GDI+, which runs while any image object exists.
class CImage
{
public:
    CImage();
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Decodes the stream (PNG, or any format GDI+ reads); S_OK or a failure
    // code, which leaves the image empty.
    HRESULT Load(IStream* pStream);
    void Destroy();

    BOOL IsNull() const { return m_hBitmap == nullptr; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetBPP() const { return m_nBPP; }
    operator HBITMAP() const { return m_hBitmap; }

    // A memory DC with the bitmap selected; calls nest, each GetDC matched by
    // one ReleaseDC.
    HDC GetDC() const;
    void ReleaseDC() const;

    // Copies the source rectangle into the destination (StretchBlt, SRCCOPY).
    BOOL Draw(HDC hDestDC, const RECT& rectDest, const RECT& rectSrc) const;
    BOOL Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
              int nSrcWidth, int nSrcHeight) const;

private:
    HBITMAP m_hBitmap;
    int m_nWidth;
    int m_nHeight;
    int m_nBPP;
    mutable HDC m_hDC;
    mutable int m_nDCRefCount;
    mutable HGDIOBJ m_hOldBitmap;
};
} // namespace ATL
