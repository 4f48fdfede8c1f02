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
