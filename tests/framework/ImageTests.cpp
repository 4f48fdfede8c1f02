// PNG decoding into a 32-bit DIB section through GDI+.
#include "framework/Framework.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// 3 by 2 pixels, 8-bit RGBA. Row 0: (255,0,0,128) (0,255,0,255) (0,0,255,0);
// row 1: (10,20,30,40) (255,255,255,255) (200,100,50,77).
const BYTE SMALL_PNG[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9D, 0x74, 0x66, 0x1A, 0x00, 0x00, 0x00,
    0x1D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xD0, 0xC0, 0xF0, 0x1F, 0x08, 0x41, 0x88,
    0x4B, 0x44, 0x4E, 0xE3, 0x3F, 0x10, 0x9C, 0x48, 0x31, 0xF2, 0x05, 0x00, 0x7B, 0x97, 0x0A, 0x88, 0x9B, 0xFB,
    0x3D, 0xF6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Copies the bytes into a new movable global block and wraps the block in a stream created with
// TRUE, so the stream owns the block. The caller receives the stream's reference.
IStream* StreamOver(const BYTE* pData, size_t nSize)
{
    HGLOBAL hBlock = ::GlobalAlloc(GMEM_MOVEABLE, nSize);
    void* p = ::GlobalLock(hBlock);
    memcpy(p, pData, nSize);
    ::GlobalUnlock(hBlock);
    IStream* pStream = nullptr;
    ::CreateStreamOnHGlobal(hBlock, TRUE, &pStream);
    return pStream;
}

HRESULT LoadFrom(ATL::CImage& image, const BYTE* pData, size_t nSize)
{
    IStream* pStream = StreamOver(pData, nSize);
    const HRESULT hr = image.Load(pStream);
    // LoadFrom gives up its own reference as soon as Load returns.
    pStream->Release();
    return hr;
}

// The pixel as B, G, R, A bytes of the DIB.
std::vector<BYTE> PixelBytes(const ATL::CImage& image, int x, int y)
{
    // Reads the DIB section's bit pointer and row stride, then steps y rows of bmWidthBytes and x
    // pixels of 4 bytes. For pixel (2,1) of this 3-pixel-wide image, the offset is 12 + 8 = 20.
    DIBSECTION dib = {};
    ::GetObjectW(static_cast<HBITMAP>(image), sizeof(dib), &dib);
    const BYTE* pRow = static_cast<const BYTE*>(dib.dsBm.bmBits) + static_cast<ptrdiff_t>(y) * dib.dsBm.bmWidthBytes;
    return std::vector<BYTE>(pRow + x * 4, pRow + x * 4 + 4);
}
} // namespace

TEST(Image, DecodesPngWithStraightAlpha)
{
    ATL::CImage image;
    EXPECT_TRUE(image.IsNull());
    ASSERT_EQ(S_OK, LoadFrom(image, SMALL_PNG, sizeof(SMALL_PNG)));
    EXPECT_FALSE(image.IsNull());
    EXPECT_EQ(3, image.GetWidth());
    EXPECT_EQ(2, image.GetHeight());
    EXPECT_EQ(32, image.GetBPP());

    DIBSECTION dib = {};
    ASSERT_EQ(static_cast<int>(sizeof(dib)), ::GetObjectW(static_cast<HBITMAP>(image), sizeof(dib), &dib));
    EXPECT_EQ(32, dib.dsBm.bmBitsPixel);

    // Red at alpha 128 comes back as 0,0,255,128, with the colour not scaled by alpha. The
    // expected rows place the PNG's top row at memory row 0.
    EXPECT_EQ((std::vector<BYTE>{0, 0, 255, 128}), PixelBytes(image, 0, 0));
    EXPECT_EQ((std::vector<BYTE>{0, 255, 0, 255}), PixelBytes(image, 1, 0));
    // Only the alpha of the fully transparent pixel is asserted.
    EXPECT_EQ(0, PixelBytes(image, 2, 0)[3]);
    // The PNG's 10,20,30 is stored in reverse order, as B,G,R.
    EXPECT_EQ((std::vector<BYTE>{30, 20, 10, 40}), PixelBytes(image, 0, 1));
    EXPECT_EQ((std::vector<BYTE>{50, 100, 200, 77}), PixelBytes(image, 2, 1));
}

TEST(Image, DataThatIsNoImageLeavesItEmpty)
{
    const BYTE notAnImage[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    ATL::CImage image;
    // A valid image is loaded first, so the failing load must empty an image that was already
    // filled.
    ASSERT_EQ(S_OK, LoadFrom(image, SMALL_PNG, sizeof(SMALL_PNG)));
    EXPECT_NE(S_OK, LoadFrom(image, notAnImage, sizeof(notAnImage)));
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(0, image.GetWidth());
    EXPECT_EQ(0, image.GetBPP());
    EXPECT_EQ(nullptr, image.GetDC());
}

TEST(Image, DeviceContextNestsAndDrawCopiesPixels)
{
    ATL::CImage image;
    ASSERT_EQ(S_OK, LoadFrom(image, SMALL_PNG, sizeof(SMALL_PNG)));
    HDC hFirst = image.GetDC();
    ASSERT_NE(nullptr, hFirst);
    // A second GetDC returns the same DC. After one ReleaseDC, one GetDC is still open, so the
    // bitmap stays selected.
    EXPECT_EQ(hFirst, image.GetDC());
    EXPECT_EQ(static_cast<HGDIOBJ>(static_cast<HBITMAP>(image)), ::GetCurrentObject(hFirst, OBJ_BITMAP));
    image.ReleaseDC();
    EXPECT_EQ(static_cast<HGDIOBJ>(static_cast<HBITMAP>(image)), ::GetCurrentObject(hFirst, OBJ_BITMAP));
    image.ReleaseDC();

    // Draw a 1 by 1 source (the white pixel) over a 4 by 4 target.
    HDC hScreen = ::GetDC(nullptr);
    HDC hTarget = ::CreateCompatibleDC(hScreen);
    HBITMAP hTargetBitmap = ::CreateCompatibleBitmap(hScreen, 4, 4);
    HGDIOBJ hOld = ::SelectObject(hTarget, hTargetBitmap);
    RECT rcFill = {0, 0, 4, 4};
    ::FillRect(hTarget, &rcFill, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    // Source {1,1,2,2} is the single opaque white pixel. Stretched over all 16 black target
    // pixels, it turns corners (0,0) and (3,3) white.
    EXPECT_TRUE(image.Draw(hTarget, RECT{0, 0, 4, 4}, RECT{1, 1, 2, 2}));
    EXPECT_EQ(RGB(255, 255, 255), ::GetPixel(hTarget, 0, 0));
    EXPECT_EQ(RGB(255, 255, 255), ::GetPixel(hTarget, 3, 3));
    ::SelectObject(hTarget, hOld);
    ::DeleteObject(hTargetBitmap);
    ::DeleteDC(hTarget);
    ::ReleaseDC(nullptr, hScreen);
}

TEST(Image, ImagesOutliveEachOtherAcrossGdiPlusRestarts)
{
    // Each round destroys one image and loads another while the first still lives, and the first
    // must keep its width of 3 throughout.
    for (int i = 0; i < 3; ++i)
    {
        ATL::CImage first;
        ASSERT_EQ(S_OK, LoadFrom(first, SMALL_PNG, sizeof(SMALL_PNG)));
        {
            ATL::CImage second;
            ASSERT_EQ(S_OK, LoadFrom(second, SMALL_PNG, sizeof(SMALL_PNG)));
        }
        // Still decoding after another image went.
        ATL::CImage third;
        EXPECT_EQ(S_OK, LoadFrom(third, SMALL_PNG, sizeof(SMALL_PNG)));
        EXPECT_EQ(3, first.GetWidth());
    }
}
