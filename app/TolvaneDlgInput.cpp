// Pointer and keys: dragging the borderless window, the hover and pressed
// looks of the two buttons, and the mode key.
#include "TolvaneDlg.h"
#include "TolvaneDlgTexts.h"

#include <commctrl.h>

namespace
{
const int STATE_NORMAL = 0;
const int STATE_HOVER = 1;
const int STATE_PRESSED = 2;

// Ctrl+Shift+F1, either Ctrl and either Shift; an auto-repeated key-down counts.
bool IsModeKey(const MSG* pMsg)
{
    return pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1 && ::GetKeyState(VK_CONTROL) < 0 &&
           ::GetKeyState(VK_SHIFT) < 0;
}
} // namespace

// Every press on the dialog's own surface outside the close button drags the window.
void CTolvaneDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    CRect rcClose;
    GetControlRect(IDC_BTN_CLOSE, rcClose);
    if (!rcClose.PtInRect(point))
    {
        m_bDragging = true;
        m_ptDragStart = point;
        SetCapture();
    }
    CDialogEx::OnLButtonDown(nFlags, point);
}

void CTolvaneDlg::OnMouseMove(UINT nFlags, CPoint point)
{
    // The window follows so that the pointer stands over the start point again.
    if (m_bDragging)
    {
        CRect rcWindow;
        GetWindowRect(&rcWindow);
        rcWindow.OffsetRect(point.x - m_ptDragStart.x, point.y - m_ptDragStart.y);
        SetWindowPos(nullptr, rcWindow.left, rcWindow.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }

    const int nOldState = m_nCloseState;
    CRect rcClose;
    GetControlRect(IDC_BTN_CLOSE, rcClose);
    m_nCloseState = STATE_NORMAL;
    if (rcClose.PtInRect(point))
        m_nCloseState = (nFlags & MK_LBUTTON) ? STATE_PRESSED : STATE_HOVER;
    if (m_nCloseState != nOldState)
    {
        // Hover ends with a leave notice (OnMouseLeave).
        if (m_nCloseState == STATE_HOVER)
        {
            TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWnd, 0};
            ::_TrackMouseEvent(&tme);
        }
        RepaintControl(IDC_BTN_CLOSE);
    }
    CDialogEx::OnMouseMove(nFlags, point);
}

void CTolvaneDlg::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (m_bDragging)
    {
        m_bDragging = false;
        ::ReleaseCapture();
    }
    CDialogEx::OnLButtonUp(nFlags, point);
}

void CTolvaneDlg::OnMouseLeave()
{
    m_nCloseState = STATE_NORMAL;
    RepaintControl(IDC_BTN_CLOSE);
}

// Only the dialog's own loop comes here: an upgrade's message handling passes
// it by, so neither the mode key nor the button tracking work during one.
BOOL CTolvaneDlg::PreTranslateMessage(MSG* pMsg)
{
    if (IsModeKey(pMsg))
    {
        SwitchMode();
        return TRUE;
    }
    switch (pMsg->message)
    {
    case WM_MOUSEMOVE:
        TrackHover(MessagePoint(pMsg));
        break;
    case WM_LBUTTONDOWN:
        TrackPress(MessagePoint(pMsg));
        break;
    case WM_LBUTTONUP:
        TrackRelease();
        break;
    }
    return CDialogEx::PreTranslateMessage(pMsg);
}

void CTolvaneDlg::SwitchMode()
{
    m_bSingleMode = m_bSingleMode ? FALSE : TRUE;
    SetStatus(m_bSingleMode ? STATUS_SINGLE_MODE : STATUS_BATCH_MODE);
}

// Messages of the children come here too: the point is the message's own,
// taken in the dialog's client coordinates.
CPoint CTolvaneDlg::MessagePoint(const MSG* pMsg) const
{
    CPoint point(pMsg->pt);
    ScreenToClient(&point);
    return point;
}

// The buttons are not looked at: a held button's pressed look turns to hover.
void CTolvaneDlg::TrackHover(CPoint point)
{
    CRect rcClose, rcUpgrade;
    GetControlRect(IDC_BTN_CLOSE, rcClose);
    GetControlRect(IDC_BTN_UPGRADE, rcUpgrade);
    const int nOldClose = m_nCloseState;
    const int nOldUpgrade = m_nUpgradeState;
    m_nCloseState = rcClose.PtInRect(point) ? STATE_HOVER : STATE_NORMAL;
    m_nUpgradeState = rcUpgrade.PtInRect(point) ? STATE_HOVER : STATE_NORMAL;
    if (m_nCloseState != nOldClose || m_nUpgradeState != nOldUpgrade)
    {
        RepaintControl(IDC_BTN_CLOSE);
        RepaintControl(IDC_BTN_UPGRADE);
    }
}

void CTolvaneDlg::TrackPress(CPoint point)
{
    CRect rcClose, rcUpgrade;
    GetControlRect(IDC_BTN_CLOSE, rcClose);
    GetControlRect(IDC_BTN_UPGRADE, rcUpgrade);
    if (rcClose.PtInRect(point))
    {
        m_nCloseState = STATE_PRESSED;
        RepaintControl(IDC_BTN_CLOSE);
    }
    if (rcUpgrade.PtInRect(point))
    {
        m_nUpgradeState = STATE_PRESSED;
        RepaintControl(IDC_BTN_UPGRADE);
    }
}

// A release takes a pressed button back to normal; the next move gives hover.
void CTolvaneDlg::TrackRelease()
{
    if (m_nCloseState == STATE_PRESSED)
    {
        m_nCloseState = STATE_NORMAL;
        RepaintControl(IDC_BTN_CLOSE);
    }
    if (m_nUpgradeState == STATE_PRESSED)
    {
        m_nUpgradeState = STATE_NORMAL;
        RepaintControl(IDC_BTN_UPGRADE);
    }
}
