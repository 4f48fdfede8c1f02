// GDI wrappers: what they hold, counted in the process's GDI objects.
#include "framework/Framework.h"
#include "tests/support/HandleCount.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
HANDLE Held(const CGdiObject& object)
{
    return object.m_hObject;
}

HANDLE Held(const CDC& dc)
{
    return dc.m_hDC;
}

// Creates into a wrapper that holds a handle already: the call fails and the
// process holds no more GDI objects than before; the held one stays, alive.
template <class W>
void ExpectSecondCreateMakesNothing(const char* pszName, const std::function<BOOL(W&)>& create)
{
    W wrapper;
    ASSERT_TRUE(create(wrapper)) << pszName;
    const HANDLE hHeld = Held(wrapper);
    const DWORD dwBefore = CountGdiObjects();
    ASSERT_NE(0u, dwBefore);
    EXPECT_FALSE(create(wrapper)) << pszName;
    EXPECT_EQ(dwBefore, CountGdiObjects()) << pszName;
    EXPECT_EQ(hHeld, Held(wrapper)) << pszName;
    EXPECT_NE(0u, ::GetObjectType(hHeld)) << pszName;
}
} // namespace

TEST(GdiWrappers, CreateOnAWrapperThatHoldsAHandleCreatesNothing)
{
    CDC memDC;
    ASSERT_TRUE(memDC.CreateCompatibleDC(nullptr));
    const RECT rc = {0, 0, 4, 4};

    ExpectSecondCreateMakesNothing<CBitmap>("bitmap",
                                            [&](CBitmap& b) { return b.CreateCompatibleBitmap(&memDC, 8, 8); });
    ExpectSecondCreateMakesNothing<CBrush>("brush", [](CBrush& b) { return b.CreateSolidBrush(RGB(1, 2, 3)); });
    ExpectSecondCreateMakesNothing<CPen>("pen", [](CPen& p) { return p.CreatePen(PS_SOLID, 1, RGB(1, 2, 3)); });
    ExpectSecondCreateMakesNothing<CRgn>("region", [](CRgn& r) { return r.CreateRectRgn(0, 0, 4, 4); });
    ExpectSecondCreateMakesNothing<CRgn>("region from rect", [&](CRgn& r) { return r.CreateRectRgnIndirect(&rc); });
    ExpectSecondCreateMakesNothing<CDC>("memory DC", [](CDC& dc) { return dc.CreateCompatibleDC(nullptr); });
}

TEST(GdiWrappers, WrappersGiveBackWhatTheyCreated)
{
    // Once, so the system's own lazily made objects are counted from the start.
    {
        CDC warmUp;
        warmUp.CreateCompatibleDC(nullptr);
    }
    const DWORD dwBefore = CountGdiObjects();
    {
        CDC memDC;
        ASSERT_TRUE(memDC.CreateCompatibleDC(nullptr));
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&memDC, 8, 8));
        CBrush brush(RGB(4, 5, 6));
        CPen pen(PS_SOLID, 2, RGB(4, 5, 6));
        CRgn rgn;
        ASSERT_TRUE(rgn.CreateRectRgn(0, 0, 2, 2));
        EXPECT_EQ(dwBefore + 5, CountGdiObjects());
    }
    EXPECT_EQ(dwBefore, CountGdiObjects());
}
