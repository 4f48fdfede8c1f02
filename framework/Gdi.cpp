/*
 * Wraps GDI object handles and device contexts so that each wrapper owns and frees its handle, and
 * lends unowned wrappers for handles that belong to someone else. Create* and Attach only fill an
 * empty wrapper, and Detach gives the handle back without freeing it. A wrapper that FromHandle or
 * SelectObject returns comes from CTempObjects, and that wrapper is emptied rather than deleted.
 * CMessagePump::Run calls CTempObjects::DeleteAll whenever the queue is idle.
 */
#include "Gdi.h"

#include "TempObjects.h"

namespace
{
// A temporary wrapper of a GDI handle that someone else owns.
template <class T, class H>
T* TempGdiObject(H h)
{
    // The second callback empties the wrapper, and an empty CGdiObject's DeleteObject frees
    // nothing, so the borrowed handle survives the wrapper.
    return CTempObjects::Get<T, H>(
        h, [](T& object, H hObject) { object.m_hObject = hObject; }, [](T& object) { object.m_hObject = nullptr; });
}

// Create* fills an empty wrapper only: on one that holds a handle it creates
// nothing and fails, so no handle is ever replaced or lost.
template <class F>
BOOL CreateInto(CGdiObject& object, F create)
{
    // The occupied check comes before create runs, so nothing is made and then leaked. A failed
    // create returns null, which Attach refuses, so the result is FALSE and the wrapper stays
    // empty.
    return object.m_hObject ? FALSE : object.Attach(create());
}
} // namespace

CGdiObject::~CGdiObject()
{
    DeleteObject();
}

// A refused handle is not stored, so the caller still owns it and must free it.
BOOL CGdiObject::Attach(HGDIOBJ hObject)
{
    if (!hObject || m_hObject)
        return FALSE;
    m_hObject = hObject;
    return TRUE;
}

// Ownership passes to the caller: the wrapper is empty afterwards, and its destructor will not
// free this handle.
HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ hObject = m_hObject;
    m_hObject = nullptr;
    return hObject;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // Detach runs first, so the wrapper is empty even when ::DeleteObject fails.
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int nCount, LPVOID pObject) const
{
    // An empty wrapper gives 0, the same value GetObjectW returns on failure.
    return m_hObject ? ::GetObjectW(m_hObject, nCount, pObject) : 0;
}

CBitmap* CBitmap::FromHandle(HBITMAP hBitmap)
{
    return TempGdiObject<CBitmap>(hBitmap);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight)
{
    return CreateInto(*this, [&] { return ::CreateCompatibleBitmap(pDC ? pDC->m_hDC : nullptr, nWidth, nHeight); });
}

CBrush::CBrush(COLORREF crColor)
{
    // Only the CGdiObject base has been built when this throws, and it holds no handle, so nothing
    // is freed twice.
    if (!CreateSolidBrush(crColor))
        AfxThrowResourceException();
}

CBrush* CBrush::FromHandle(HBRUSH hBrush)
{
    return TempGdiObject<CBrush>(hBrush);
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor)
{
    return CreateInto(*this, [&] { return ::CreateSolidBrush(crColor); });
}

CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor)
{
    if (!CreatePen(nPenStyle, nWidth, crColor))
        AfxThrowResourceException();
}

CPen* CPen::FromHandle(HPEN hPen)
{
    return TempGdiObject<CPen>(hPen);
}

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor)
{
    return CreateInto(*this, [&] { return ::CreatePen(nPenStyle, nWidth, crColor); });
}

CFont* CFont::FromHandle(HFONT hFont)
{
    return TempGdiObject<CFont>(hFont);
}

BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2)
{
    return CreateInto(*this, [&] { return ::CreateRectRgn(x1, y1, x2, y2); });
}

BOOL CRgn::CreateRectRgnIndirect(LPCRECT pRect)
{
    return CreateInto(*this, [&] { return ::CreateRectRgnIndirect(pRect); });
}

// The destination region must already exist. A null pRgn1 or pRgn2 is passed on as a null handle.
int CRgn::CombineRgn(const CRgn* pRgn1, const CRgn* pRgn2, int nCombineMode)
{
    return ::CombineRgn(*this, pRgn1 ? static_cast<HRGN>(*pRgn1) : nullptr,
                        pRgn2 ? static_cast<HRGN>(*pRgn2) : nullptr, nCombineMode);
}

CDC::~CDC()
{
    DeleteDC();
}

CDC* CDC::FromHandle(HDC hDC)
{
    // Same pattern as TempGdiObject. The clearing callback nulls m_hDC, so ~CDC's DeleteDC leaves
    // the system's DC alone.
    return CTempObjects::Get<CDC, HDC>(
        hDC, [](CDC& dc, HDC h) { dc.m_hDC = h; }, [](CDC& dc) { dc.m_hDC = nullptr; });
}

BOOL CDC::Attach(HDC hDC)
{
    if (!hDC || m_hDC)
        return FALSE;
    m_hDC = hDC;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC hDC = m_hDC;
    m_hDC = nullptr;
    return hDC;
}

BOOL CDC::CreateCompatibleDC(CDC* pDC)
{
    // Like the object wrappers: an occupied wrapper fails, nothing is created.
    if (m_hDC)
        return FALSE;
    // A null pDC gives a DC compatible with the screen. A failed create yields null, which Attach
    // refuses.
    return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr));
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    // Detach runs first, so the wrapper is empty whatever ::DeleteDC returns.
    return ::DeleteDC(Detach());
}

HGDIOBJ CDC::SelectObject(HGDIOBJ hObject)
{
    return ::SelectObject(m_hDC, hObject);
}

// Returns a temporary, non-owning wrapper of the bitmap that was selected before, which the caller
// can use to restore the DC's previous selection later.
CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, pBitmap ? pBitmap->m_hObject : nullptr)));
}

CBrush* CDC::SelectObject(CBrush* pBrush)
{
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, pBrush ? pBrush->m_hObject : nullptr)));
}

CPen* CDC::SelectObject(CPen* pPen)
{
    return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pPen ? pPen->m_hObject : nullptr)));
}

CFont* CDC::SelectObject(CFont* pFont)
{
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, pFont ? pFont->m_hObject : nullptr)));
}

CGdiObject* CDC::SelectStockObject(int nIndex)
{
    // Stock objects are never deleted, and the previous selection comes back as a plain,
    // non-owning CGdiObject.
    return TempGdiObject<CGdiObject>(::SelectObject(m_hDC, ::GetStockObject(nIndex)));
}

int CDC::SelectClipRgn(CRgn* pRgn)
{
    // A null pRgn removes the DC's clip region.
    return ::SelectClipRgn(m_hDC, pRgn ? static_cast<HRGN>(*pRgn) : nullptr);
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop)
{
    return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, dwRop);
}

BOOL CDC::StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                     int nSrcHeight, DWORD dwRop)
{
    return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, nSrcWidth,
                        nSrcHeight, dwRop);
}

// When blend has AC_SRC_ALPHA, ::AlphaBlend expects the source's colour bytes to be premultiplied
// by alpha.
BOOL CDC::AlphaBlend(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                     int nSrcHeight, BLENDFUNCTION blend)
{
    return ::AlphaBlend(m_hDC, x, y, nWidth, nHeight, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, nSrcWidth,
                        nSrcHeight, blend);
}

// A null pBrush is passed on as a null handle.
void CDC::FillRect(LPCRECT pRect, CBrush* pBrush)
{
    ::FillRect(m_hDC, pRect, pBrush ? static_cast<HBRUSH>(*pBrush) : nullptr);
}

BOOL CDC::RoundRect(LPCRECT pRect, POINT ptCorner)
{
    // pRect is dereferenced, so it must not be null.
    return ::RoundRect(m_hDC, pRect->left, pRect->top, pRect->right, pRect->bottom, ptCorner.x, ptCorner.y);
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    return ::DrawIcon(m_hDC, x, y, hIcon);
}

int CDC::DrawText(const CString& str, LPRECT pRect, UINT nFormat)
{
    // The explicit length means DrawTextW does not scan for a terminator. With DT_CALCRECT in
    // nFormat, pRect is resized rather than drawn into.
    return ::DrawTextW(m_hDC, str, str.GetLength(), pRect, nFormat);
}

COLORREF CDC::SetTextColor(COLORREF crColor)
{
    return ::SetTextColor(m_hDC, crColor);
}

int CDC::SetBkMode(int nBkMode)
{
    return ::SetBkMode(m_hDC, nBkMode);
}

int CDC::SetStretchBltMode(int nStretchMode)
{
    return ::SetStretchBltMode(m_hDC, nStretchMode);
}
