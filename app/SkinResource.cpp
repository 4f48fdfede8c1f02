/*
 * Loads a PNG kept as raw resource data into an ATL image, and premultiplies a 32-bit image's
 * colours for alpha blending. LoadPngResource copies the locked resource bytes into a movable
 * global block, wraps that block in a stream that takes ownership of it, and lets CImage decode
 * from the stream. Any failed step returns early and leaves the image as it was.
 */
#include "SkinResource.h"

#include <cstring>

namespace
{
// A movable copy of the bytes, as the stream functions want it; nullptr on failure.
HGLOBAL CopyToGlobal(const void* pData, DWORD dwSize)
{
    HGLOBAL hBlock = ::GlobalAlloc(GMEM_MOVEABLE, dwSize);
    if (!hBlock)
        return nullptr;
    void* pBlock = ::GlobalLock(hBlock);
    if (!pBlock)
    {
        ::GlobalFree(hBlock);
        return nullptr;
    }
    memcpy(pBlock, pData, dwSize);
    ::GlobalUnlock(hBlock);
    return hBlock;
}
} // namespace

void LoadPngResource(UINT nID, ATL::CImage& image)
{
    HINSTANCE hModule = AfxGetResourceHandle();
    HRSRC hResource = ::FindResourceW(hModule, MAKEINTRESOURCEW(nID), RT_RCDATA);
    if (!hResource)
        return;
    HGLOBAL hLoaded = ::LoadResource(hModule, hResource);
    const void* pData = hLoaded ? ::LockResource(hLoaded) : nullptr;
    const DWORD dwSize = ::SizeofResource(hModule, hResource);
    if (!pData)
        return;

    // The stream wants a block from GlobalAlloc that it may own and free, so the resource bytes
    // are copied into one.
    HGLOBAL hBlock = CopyToGlobal(pData, dwSize);
    if (!hBlock)
        return;

    // From here the block belongs to the stream, which frees it on release.
    IStream* pStream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(hBlock, TRUE, &pStream)))
    {
        ::GlobalFree(hBlock);
        return;
    }
    image.Load(pStream);
    pStream->Release();
}

void PremultiplyAlpha(ATL::CImage& image)
{
    if (image.IsNull() || image.GetBPP() != 32)
        return;
    DIBSECTION ds = {};
    if (::GetObjectW(static_cast<HBITMAP>(image), sizeof(ds), &ds) != sizeof(ds) || !ds.dsBm.bmBits)
        return;
    ::GdiFlush();
    BYTE* pBits = static_cast<BYTE*>(ds.dsBm.bmBits);
    for (int y = 0; y < ds.dsBm.bmHeight; ++y)
    {
        BYTE* pPixel = pBits + static_cast<ptrdiff_t>(y) * ds.dsBm.bmWidthBytes;
        for (int x = 0; x < ds.dsBm.bmWidth; ++x, pPixel += 4)
        {
            const unsigned nAlpha = pPixel[3];
            // Example: a colour of 200 with alpha 128 gives (200*128+127)/255 = 25727/255 = 100.
            for (int c = 0; c < 3; ++c)
                pPixel[c] = static_cast<BYTE>((pPixel[c] * nAlpha + 127) / 255);
        }
    }
}
