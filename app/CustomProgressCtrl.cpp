/*
 * Paints the progress control entirely by hand in OnPaint: a background fill, then a bar as wide
 * as the position's share of the range, then the stored text centred on top. SetText only stores
 * the text, while the range and position are read back from the standard control at each paint.
 */
#include "CustomProgressCtrl.h"

namespace
{
const COLORREF BACKGROUND_COLOR = 0x282828;
const COLORREF BAR_COLOR = 0x0000FF;
const COLORREF TEXT_COLOR = 0xFFFFFF;
} // namespace

IMPLEMENT_DYNAMIC(CCustomProgressCtrl, CProgressCtrl)

BEGIN_MESSAGE_MAP(CCustomProgressCtrl, CProgressCtrl)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CCustomProgressCtrl::SetText(CString strText)
{
    m_strText = strText;
}

void CCustomProgressCtrl::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);

    CBrush brushBackground(BACKGROUND_COLOR);
    dc.FillRect(&rc, &brushBackground);

    const int nPos = static_cast<int>(SendMessage(PBM_GETPOS));
    int nLower = 0;
    int nUpper = 0;
    GetRange(nLower, nUpper);

    CBrush brushBar(BAR_COLOR);
    if (nLower < nUpper)
    {
        // A lower bound below the upper also keeps the division off zero. Example: range 0..100,
        // position 25 and a 200-pixel client give 200*25/100 = 50 pixels, and a position below the
        // lower bound gives a negative width, which is skipped.
        const int nWidth = rc.Width() * (nPos - nLower) / (nUpper - nLower);
        if (nWidth > 0)
        {
            CRect rcBar(rc.left, rc.top, rc.left + nWidth, rc.bottom);
            dc.FillRect(&rcBar, &brushBar);
        }
    }

    if (!m_strText.IsEmpty())
    {
        dc.SetTextColor(TEXT_COLOR);
        dc.SetBkMode(TRANSPARENT);
        if (CFont* pFont = GetFont())
            dc.SelectObject(pFont);
        dc.DrawText(m_strText, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}
