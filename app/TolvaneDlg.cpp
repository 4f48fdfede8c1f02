#include "TolvaneDlg.h"

// The class itself: its map, construction, data exchange and the control
// look-ups that its concerns share. Set-up and poll, painting, pointer and
// keys, commands and the engine each live in a file of their own.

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

BOOL CTolvaneDlg::GetControlRect(int nID, CRect& rc) const
{
    CWnd* pControl = GetDlgItem(nID);
    if (!pControl)
        return FALSE;
    pControl->GetWindowRect(&rc);
    ScreenToClient(&rc);
    return TRUE;
}

void CTolvaneDlg::RepaintControl(int nID)
{
    if (CWnd* pControl = GetDlgItem(nID))
        pControl->InvalidateRect(nullptr, TRUE);
}
