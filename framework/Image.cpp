/*
 * Decodes images through GDI+ into a 32-bit top-down DIB section and lends a memory DC for drawing
 * it. CGdiPlusUse counts live CImage objects and starts GDI+ lazily on the first Load, then shuts
 * it down when that count falls back to zero. Load clears the image, decodes into a CGpBitmap,
 * checks the size, creates the DIB and copies the rows. It writes the members only after every
 * step has succeeded. GetDC and ReleaseDC share one reference-counted memory DC, which Draw
 * borrows around its StretchBlt.
 */
#include "Image.h"

#include <gdiplus.h>

#include <cstring>
#include <mutex>

namespace
{
// GDI+ runs from the first decode while image objects exist and is shut down
// with the last of them (GDI+ keeps a background thread of its own meanwhile).
class CGdiPlusUse
{
public:
    static void AddImage()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        ++s_nImages;
    }
    static void RemoveImage()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        // Shuts down only when no image is left and Start succeeded earlier. With two images,
        // destroying the first leaves the count at 1 and GDI+ running.
        if (--s_nImages == 0 && s_token)
        {
            Gdiplus::GdiplusShutdown(s_token);
            s_token = 0;
        }
    }
    // Repeated calls reuse the same token. A failed startup leaves the token at 0, so the next
    // Load tries again.
    static bool Start()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        if (!s_token)
        {
            Gdiplus::GdiplusStartupInput input;
            if (Gdiplus::GdiplusStartup(&s_token, &input, nullptr) != Gdiplus::Ok)
                s_token = 0;
        }
        return s_token != 0;
    }

private:
    static std::mutex& Mutex()
    {
        // A function-local static is built on first use, so it exists before any static CImage
        // needs it.
        static std::mutex s_mutex;
        return s_mutex;
    }
    static inline int s_nImages = 0;
    static inline ULONG_PTR s_token = 0;
};

// Owns a decoded GDI+ bitmap for one Load.
class CGpBitmap
{
public:
    explicit CGpBitmap(IStream* pStream)
    {
        if (Gdiplus::DllExports::GdipCreateBitmapFromStream(pStream, &m_pBitmap) != Gdiplus::Ok)
            m_pBitmap = nullptr;
    }
    ~CGpBitmap()
    {
        if (m_pBitmap)
            Gdiplus::DllExports::GdipDisposeImage(m_pBitmap);
    }
    CGpBitmap(const CGpBitmap&) = delete;
    CGpBitmap& operator=(const CGpBitmap&) = delete;

    Gdiplus::GpBitmap* m_pBitmap = nullptr;
};

HBITMAP CreateTopDownDib32(int nWidth, int nHeight, void** ppBits)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = nWidth;
    // A negative height makes the DIB top-down, so row 0 is the top row. At 32 bits, each row is
    // width*4 bytes with no padding; a 3x2 image has 12-byte rows.
    bmi.bmiHeader.biHeight = -nHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    return ::CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, ppBits, nullptr, 0);
}

// 32bppARGB rows are B, G, R, A bytes: the DIB's own layout.
bool CopyPixels(Gdiplus::GpBitmap* pBitmap, int nWidth, int nHeight, BYTE* pBits)
{
    Gdiplus::GpRect rect(0, 0, nWidth, nHeight);
    Gdiplus::BitmapData data = {};
    // GDI+ converts any source pixel format to 32bppARGB during the lock.
    if (Gdiplus::DllExports::GdipBitmapLockBits(pBitmap, &rect, Gdiplus::ImageLockModeRead,
                                                PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return false;
    const size_t nRowBytes = static_cast<size_t>(nWidth) * 4;
    for (int y = 0; y < nHeight; ++y)
    {
        // data.Stride can differ from width*4, so each row is located by Stride and copied
        // separately.
        const BYTE* pRow = static_cast<const BYTE*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride;
        std::memcpy(pBits + nRowBytes * static_cast<size_t>(y), pRow, nRowBytes);
    }
    Gdiplus::DllExports::GdipBitmapUnlockBits(pBitmap, &data);
    return true;
}
} // namespace

namespace ATL
{
CImage::CImage()
    : m_hBitmap(nullptr), m_nWidth(0), m_nHeight(0), m_nBPP(0), m_hDC(nullptr), m_nDCRefCount(0),
      m_hOldBitmap(nullptr)
{
    CGdiPlusUse::AddImage();
}

CImage::~CImage()
{
    Destroy();
    CGdiPlusUse::RemoveImage();
}

HRESULT CImage::Load(IStream* pStream)
{
    // Clearing first means that every early return leaves the image empty.
    Destroy();
    if (!pStream)
        return E_POINTER;
    if (!CGdiPlusUse::Start())
        return E_FAIL;

    CGpBitmap bitmap(pStream);
    UINT nWidth = 0;
    UINT nHeight = 0;
    // This rejects a zero size or more than 32767 pixels in either dimension, which also keeps the
    // later casts to int in range.
    if (!bitmap.m_pBitmap || Gdiplus::DllExports::GdipGetImageWidth(bitmap.m_pBitmap, &nWidth) != Gdiplus::Ok ||
        Gdiplus::DllExports::GdipGetImageHeight(bitmap.m_pBitmap, &nHeight) != Gdiplus::Ok || nWidth == 0 ||
        nHeight == 0 || nWidth > 0x7FFF || nHeight > 0x7FFF)
        return E_FAIL;

    void* pBits = nullptr;
    HBITMAP hBitmap = CreateTopDownDib32(static_cast<int>(nWidth), static_cast<int>(nHeight), &pBits);
    if (!hBitmap)
        return E_OUTOFMEMORY;
    // On a failed copy only the new DIB is freed. The members are still empty at this point.
    if (!CopyPixels(bitmap.m_pBitmap, static_cast<int>(nWidth), static_cast<int>(nHeight), static_cast<BYTE*>(pBits)))
    {
        ::DeleteObject(hBitmap);
        return E_FAIL;
    }
    m_hBitmap = hBitmap;
    m_nWidth = static_cast<int>(nWidth);
    m_nHeight = static_cast<int>(nHeight);
    m_nBPP = 32;
    return S_OK;
}

void CImage::Destroy()
{
    // The old bitmap is selected back in before the DC is deleted. The count is reset, so any DC
    // that GetDC has lent out is gone.
    if (m_hDC)
    {
        ::SelectObject(m_hDC, m_hOldBitmap);
        ::DeleteDC(m_hDC);
        m_hDC = nullptr;
        m_nDCRefCount = 0;
    }
    if (m_hBitmap)
        ::DeleteObject(m_hBitmap);
    m_hBitmap = nullptr;
    m_nWidth = m_nHeight = m_nBPP = 0;
}

HDC CImage::GetDC() const
{
    if (!m_hBitmap)
        return nullptr;
    // The DC is created on the first call and shared by nested calls. Two GetDC calls bring the
    // count to 2; the first ReleaseDC drops it to 1 and keeps the DC, and the second deletes it.
    if (!m_hDC)
    {
        m_hDC = ::CreateCompatibleDC(nullptr);
        if (!m_hDC)
            return nullptr;
        m_hOldBitmap = ::SelectObject(m_hDC, m_hBitmap);
    }
    ++m_nDCRefCount;
    return m_hDC;
}

void CImage::ReleaseDC() const
{
    // A call without a lent DC does nothing.
    if (!m_hDC || --m_nDCRefCount > 0)
        return;
    ::SelectObject(m_hDC, m_hOldBitmap);
    ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_hOldBitmap = nullptr;
}

BOOL CImage::Draw(HDC hDestDC, const RECT& rectDest, const RECT& rectSrc) const
{
    // Rectangles become an origin and a size: rectDest {10,20,110,70} gives x 10, y 20, width 100,
    // height 50.
    return Draw(hDestDC, rectDest.left, rectDest.top, rectDest.right - rectDest.left, rectDest.bottom - rectDest.top,
                rectSrc.left, rectSrc.top, rectSrc.right - rectSrc.left, rectSrc.bottom - rectSrc.top);
}

BOOL CImage::Draw(HDC hDestDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc, int ySrc,
                  int nSrcWidth, int nSrcHeight) const
{
    HDC hSrcDC = GetDC();
    // An empty image draws nothing and returns FALSE.
    if (!hSrcDC)
        return FALSE;
    const BOOL bResult = ::StretchBlt(hDestDC, xDest, yDest, nDestWidth, nDestHeight, hSrcDC, xSrc, ySrc, nSrcWidth,
                                      nSrcHeight, SRCCOPY);
    ReleaseDC();
    return bResult;
}
} // namespace ATL
