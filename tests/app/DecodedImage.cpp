/*
 * Decodes a PNG resource into a flat array of 0xAARRGGBB pixels. The constructor copies the
 * resource bytes into a stream, lets ATL::CImage decode it, and copies the bitmap's rows out; Rgb
 * reads back through the header's Argb. Any failure leaves the width at 0, so IsLoaded reports
 * false and the pixel vector stays empty.
 */
#include "DecodedImage.h"

#include "framework/Image.h"

#include <cstring>

CDecodedImage::CDecodedImage(HINSTANCE hModule, UINT nID)
{
    HRSRC hResource = ::FindResourceW(hModule, MAKEINTRESOURCEW(nID), RT_RCDATA);
    if (!hResource)
        return;
    const DWORD dwSize = ::SizeofResource(hModule, hResource);
    const void* pData = ::LockResource(::LoadResource(hModule, hResource));
    // CreateStreamOnHGlobal needs a movable global block, so the locked resource bytes are copied
    // into one.
    HGLOBAL hBlock = pData ? ::GlobalAlloc(GMEM_MOVEABLE, dwSize) : nullptr;
    if (!hBlock)
        return;
    std::memcpy(::GlobalLock(hBlock), pData, dwSize);
    ::GlobalUnlock(hBlock);
    IStream* pStream = nullptr;
    // TRUE hands the block to the stream, which frees it on its last Release; the block is freed
    // here only when no stream was made.
    if (FAILED(::CreateStreamOnHGlobal(hBlock, TRUE, &pStream)))
    {
        ::GlobalFree(hBlock);
        return;
    }
    ATL::CImage image;
    const HRESULT hr = image.Load(pStream);
    pStream->Release();
    DIBSECTION ds = {};
    if (FAILED(hr) || ::GetObjectW(static_cast<HBITMAP>(image), sizeof(ds), &ds) != sizeof(ds))
        return;

    // The image class holds a top-down 32-bit DIB section.
    m_nWidth = image.GetWidth();
    m_nHeight = image.GetHeight();
    m_pixels.resize(static_cast<size_t>(m_nWidth) * m_nHeight);
    const BYTE* pBits = static_cast<const BYTE*>(ds.dsBm.bmBits);
    // Each source row starts bmWidthBytes after the one before; the vector packs the rows Width()
    // pixels apart.
    for (int y = 0; y < m_nHeight; ++y)
        std::memcpy(&m_pixels[static_cast<size_t>(y) * m_nWidth], pBits + static_cast<size_t>(y) * ds.dsBm.bmWidthBytes,
                    static_cast<size_t>(m_nWidth) * 4);
}

COLORREF CDecodedImage::Rgb(int x, int y) const
{
    const uint32_t argb = Argb(x, y);
    // COLORREF keeps red in its low byte, so red and blue swap places and alpha is dropped:
    // 0x80FF0000 gives RGB(255, 0, 0).
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}
