#include "TolvaneDlg.h"

// The handlers below keep the base behaviour until the window's skin,
// pointer handling and About box are built on them.

BEGIN_MESSAGE_MAP(CTolvaneDlg, CDialogEx)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
    ON_WM_DRAWITEM()
    ON_WM_MOUSELEAVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(IDC_BTN_UPGRADE, &CTolvaneDlg::OnBnClickedUpgrade)
    ON_BN_CLICKED(IDC_BTN_CLOSE, &CTolvaneDlg::OnBnClickedClose)
END_MESSAGE_MAP()

CTolvaneDlg::CTolvaneDlg(CWnd* pParent)
    : CDialogEx(IDD_TOLVANE_DIALOG, pParent), m_hIcon(nullptr), m_bDragging(false), m_nUpgradeState(0),
      m_bUpgrading(FALSE), m_bSingleMode(FALSE)
{
    m_hIcon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    m_nCloseState = 0;
}

void CTolvaneDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
}

BOOL CTolvaneDlg::PreTranslateMessage(MSG* pMsg)
{
    return CDialogEx::PreTranslateMessage(pMsg);
}

void CTolvaneDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    CDialogEx::OnSysCommand(nID, lParam);
}

void CTolvaneDlg::OnPaint()
{
    CDialogEx::OnPaint();
}

HCURSOR CTolvaneDlg::OnQueryDragIcon()
{
    return CDialogEx::OnQueryDragIcon();
}

BOOL CTolvaneDlg::OnEraseBkgnd(CDC* pDC)
{
    return CDialogEx::OnEraseBkgnd(pDC);
}

void CTolvaneDlg::OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT pDrawItemStruct)
{
    CDialogEx::OnDrawItem(nIDCtl, pDrawItemStruct);
}

void CTolvaneDlg::OnMouseLeave()
{
    CDialogEx::OnMouseLeave();
}

void CTolvaneDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    CDialogEx::OnLButtonDown(nFlags, point);
}

void CTolvaneDlg::OnMouseMove(UINT nFlags, CPoint point)
{
    CDialogEx::OnMouseMove(nFlags, point);
}

void CTolvaneDlg::OnLButtonUp(UINT nFlags, CPoint point)
{
    CDialogEx::OnLButtonUp(nFlags, point);
}

HBRUSH CTolvaneDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    return CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CTolvaneDlg::OnBnClickedClose()
{
}
