// The skinned window's painting and its two owner-drawn buttons.
#include "TolvaneDlg.h"

namespace
{
const int ICON_X = 20;
const int ICON_Y = 10;
const int ICON_SIZE = 32;
const COLORREF UPGRADE_FILL = 0x404040;
const COLORREF WHITE = 0xFFFFFF;
const int OUTLINE_WIDTH = 2;
const int OUTLINE_CORNER = 4;
const int CAPTION_MARGIN = 2;

// A memory DC compatible with the target, holding the skin for one copy; the
// DC's own bitmap goes back in before the DC is deleted.
class CSkinSourceDC : public CDC
{
public:
    CSkinSourceDC(CDC* pTarget, CBitmap& bmpSkin)
    {
        if (CreateCompatibleDC(pTarget))
            m_hOldBitmap = SelectObject(bmpSkin.GetSafeHandle());
    }
    ~CSkinSourceDC() override
    {
        if (m_hDC)
            SelectObject(m_hOldBitmap);
    }

private:
    HGDIOBJ m_hOldBitmap = nullptr;
};

// Selects an object into a DC for one scope.
class CSelection
{
public:
    CSelection(CDC* pDC, HGDIOBJ hObject) : m_pDC(pDC), m_hOld(pDC->SelectObject(hObject)) {}
    ~CSelection() { m_pDC->SelectObject(m_hOld); }
    CSelection(const CSelection&) = delete;
    CSelection& operator=(const CSelection&) = delete;

private:
    CDC* m_pDC;
    HGDIOBJ m_hOld;
};

// Takes rc out of the region.
void CutOut(CRgn& rgn, const CRect& rc)
{
    CRgn rgnCut;
    if (rgnCut.CreateRectRgnIndirect(&rc))
        rgn.CombineRgn(&rgn, &rgnCut, RGN_DIFF);
}
} // namespace

// The controls paint over the skin themselves; the close button and the label
// are left out so that their own skin copies are not painted twice.
BOOL CTolvaneDlg::OnEraseBkgnd(CDC* pDC)
{
    if (!m_bmpBackground.GetSafeHandle())
        return CDialogEx::OnEraseBkgnd(pDC);

    CSkinSourceDC dcSkin(pDC, m_bmpBackground);
    BITMAP bm = {};
    m_bmpBackground.GetBitmap(&bm);

    CRect rcClient;
    GetClientRect(&rcClient);
    CRect rcClose, rcStatus;
    const BOOL bClose = GetControlRect(IDC_BTN_CLOSE, rcClose);
    const BOOL bStatus = GetControlRect(IDC_STATUS, rcStatus);

    CRgn rgnClip;
    rgnClip.CreateRectRgnIndirect(&rcClient);
    if (bClose)
        CutOut(rgnClip, rcClose);
    if (bStatus)
        CutOut(rgnClip, rcStatus);

    pDC->SelectClipRgn(&rgnClip);
    pDC->StretchBlt(0, 0, rcClient.Width(), rcClient.Height(), &dcSkin, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    pDC->SelectClipRgn(nullptr);
    return TRUE;
}

void CTolvaneDlg::OnPaint()
{
    if (IsIconic())
        PaintMinimized();
    else
        CDialogEx::OnPaint();

    if (!IsIconic())
        PaintIconAndStatusSkin();
    UpdateWindow();
}

void CTolvaneDlg::PaintMinimized()
{
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = ::GetSystemMetrics(SM_CXICON);
    const int cyIcon = ::GetSystemMetrics(SM_CYICON);
    CRect rc;
    GetClientRect(&rc);
    const int x = (rc.Width() - cxIcon + 1) / 2;
    const int y = (rc.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

// The base paint has drawn the children's places over; the icon goes on top
// and the label gets its skin back, so its transparent text has a clean ground.
void CTolvaneDlg::PaintIconAndStatusSkin()
{
    CClientDC dc(this);
    if (m_hIcon)
        ::DrawIconEx(dc.GetSafeHdc(), ICON_X, ICON_Y, m_hIcon, ICON_SIZE, ICON_SIZE, 0, nullptr, DI_NORMAL);

    CRect rcStatus;
    if (m_bmpBackground.GetSafeHandle() && GetControlRect(IDC_STATUS, rcStatus))
        CopySkin(&dc, rcStatus);
}

void CTolvaneDlg::CopySkin(CDC* pDC, const CRect& rc)
{
    CSkinSourceDC dcSkin(pDC, m_bmpBackground);
    pDC->StretchBlt(rc.left, rc.top, rc.Width(), rc.Height(), &dcSkin, rc.left, rc.top, rc.Width(), rc.Height(),
                    SRCCOPY);
}

HCURSOR CTolvaneDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

// The status label draws white text straight onto the skin.
HBRUSH CTolvaneDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    HBRUSH hbr = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_STATIC)
    {
        pDC->SetTextColor(WHITE);
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    return hbr;
}

void CTolvaneDlg::OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT pDrawItemStruct)
{
    CDC* pDC = CDC::FromHandle(pDrawItemStruct->hDC);
    const CRect rcItem(pDrawItemStruct->rcItem);
    if (nIDCtl == IDC_BTN_CLOSE)
        DrawCloseButton(pDC, rcItem);
    else if (nIDCtl == IDC_BTN_UPGRADE)
        DrawUpgradeButton(pDC, rcItem);
    else
        CDialogEx::OnDrawItem(nIDCtl, pDrawItemStruct);
}

// The skin behind the button, then one frame of the strip over it. The look
// follows the close state alone; frame 0 of the strip is never shown.
void CTolvaneDlg::DrawCloseButton(CDC* pDC, const CRect& rcItem)
{
    CRect rcButton;
    if (m_bmpBackground.GetSafeHandle() && GetControlRect(IDC_BTN_CLOSE, rcButton))
    {
        CSkinSourceDC dcSkin(pDC, m_bmpBackground);
        pDC->BitBlt(rcItem.left, rcItem.top, rcItem.Width(), rcItem.Height(), &dcSkin, rcButton.left, rcButton.top,
                    SRCCOPY);
    }

    const int nFrameWidth = m_imgClose.IsNull() ? 0 : m_imgClose.GetWidth() / 3;
    const int nFrameHeight = m_imgClose.IsNull() ? 0 : m_imgClose.GetHeight();
    if (nFrameWidth <= 0 || nFrameHeight <= 0)
        return;

    const int nFrame = m_nCloseState == 0 ? 1 : m_nCloseState;
    const CRect rcSource(nFrame * nFrameWidth, 0, (nFrame + 1) * nFrameWidth, nFrameHeight);
    pDC->SetStretchBltMode(HALFTONE);
    if (m_imgClose.GetBPP() == 32)
    {
        HDC hImageDC = m_imgClose.GetDC();
        if (!hImageDC)
            return;
        // The strip was premultiplied when it was loaded, as the blend requires.
        const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        pDC->AlphaBlend(rcItem.left, rcItem.top, rcItem.Width(), rcItem.Height(), CDC::FromHandle(hImageDC),
                        rcSource.left, rcSource.top, rcSource.Width(), rcSource.Height(), blend);
        m_imgClose.ReleaseDC();
    }
    else
        m_imgClose.Draw(pDC->GetSafeHdc(), rcItem, rcSource);
}

// A flat dark button; a white outline only while the pointer hovers over it.
void CTolvaneDlg::DrawUpgradeButton(CDC* pDC, CRect rcItem)
{
    CBrush brush(UPGRADE_FILL);
    pDC->FillRect(&rcItem, &brush);

    if (m_nUpgradeState == 1)
    {
        CPen pen(PS_SOLID, OUTLINE_WIDTH, WHITE);
        CSelection selectPen(pDC, pen.GetSafeHandle());
        CSelection selectBrush(pDC, ::GetStockObject(NULL_BRUSH));
        pDC->RoundRect(&rcItem, CPoint(OUTLINE_CORNER, OUTLINE_CORNER));
    }

    // Read afresh: a changed caption shows at the next draw.
    CString strCaption;
    if (CWnd* pButton = GetDlgItem(IDC_BTN_UPGRADE))
        pButton->GetWindowText(strCaption);
    pDC->SetTextColor(WHITE);
    pDC->SetBkMode(TRANSPARENT);
    rcItem.InflateRect(-CAPTION_MARGIN, -CAPTION_MARGIN);
    pDC->DrawText(strCaption, &rcItem, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}
