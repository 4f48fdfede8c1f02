// The main window's set-up, its status line and the device poll.
#include "SkinResource.h"
#include "TolvaneDlg.h"
#include "TolvaneDlgTexts.h"

#include <uxtheme.h>

namespace
{
const COLORREF PROGRESS_BK_COLOR = 0x404040;
const COLORREF PROGRESS_BAR_COLOR = 0x0000FF;

// Copies the decoded skin into a bitmap of the window's own format; the image
// itself is not kept. FALSE, with no bitmap kept, when the copy could not be
// made: an unfilled bitmap would count as a loaded skin.
BOOL CopySkinToBitmap(CWnd* pWnd, const ATL::CImage& image, CBitmap& bitmap)
{
    const int nWidth = image.GetWidth();
    const int nHeight = image.GetHeight();
    CDC* pWndDC = pWnd->GetDC();
    if (!pWndDC)
        return FALSE;
    BOOL bCopied = FALSE;
    CDC dcMem;
    if (bitmap.CreateCompatibleBitmap(pWndDC, nWidth, nHeight) && dcMem.CreateCompatibleDC(pWndDC))
    {
        CBitmap* pOldBitmap = dcMem.SelectObject(&bitmap);
        const HDC hImageDC = image.GetDC();
        bCopied = hImageDC && ::BitBlt(dcMem, 0, 0, nWidth, nHeight, hImageDC, 0, 0, SRCCOPY);
        dcMem.SelectObject(pOldBitmap);
        if (hImageDC)
            image.ReleaseDC();
        dcMem.DeleteDC();
    }
    pWnd->ReleaseDC(pWndDC);
    if (!bCopied)
        bitmap.DeleteObject();
    return bCopied;
}
} // namespace

BOOL CTolvaneDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();

    SetWindowText(TOLVANE_TITLE);
    AddAboutToSystemMenu();

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_bSingleMode = TRUE;
    m_bUpgrading = FALSE;
    SetStatus(STATUS_INSERT_DEVICE);

    SetUpProgress();
    m_bDragging = false;

    LoadSkin();
    LoadPngResource(IDR_SKIN_CLOSE, m_imgClose);
    // The close button is alpha-blended, which takes premultiplied pixels.
    PremultiplyAlpha(m_imgClose);
    LayOutControls();

    m_nUpgradeState = 0;
    Invalidate(TRUE);
    UpdateWindow();

    SetTimer(TIMER_DEVICE_POLL, POLL_PERIOD_MS, nullptr);
    return TRUE;
}

void CTolvaneDlg::AddAboutToSystemMenu()
{
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (!pSysMenu)
        return;
    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUTBOX);
    if (strAboutMenu.IsEmpty())
        return;
    pSysMenu->AppendMenu(MF_SEPARATOR);
    pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
}

// The bar paints itself; the control gets the colours and the range all the same.
void CTolvaneDlg::SetUpProgress()
{
    m_progress.SetRange(0, 100);
    m_progress.SetText(L"0%");
    ::SetWindowTheme(m_progress.m_hWnd, L"", L"");
    m_progress.SetBkColor(PROGRESS_BK_COLOR);
    m_progress.SetBarColor(PROGRESS_BAR_COLOR);
    m_progress.ModifyStyle(WS_BORDER, 0);
}

// The window takes the skin's size and keeps its top-left corner.
void CTolvaneDlg::LoadSkin()
{
    ATL::CImage image;
    LoadPngResource(IDR_SKIN_BACKGROUND, image);
    if (image.IsNull())
        return;
    if (CopySkinToBitmap(this, image, m_bmpBackground))
        SetWindowPos(nullptr, 0, 0, image.GetWidth(), image.GetHeight(), SWP_NOMOVE | SWP_NOZORDER);
}

int CTolvaneDlg::SkinWidth() const
{
    BITMAP bm = {};
    if (!m_bmpBackground.GetSafeHandle() || !m_bmpBackground.GetBitmap(&bm))
        return 0;
    return bm.bmWidth;
}

void CTolvaneDlg::LayOutControls()
{
    const int nW = SkinWidth();

    // Without a usable strip the close button keeps the template's place.
    const int nFrameWidth = m_imgClose.IsNull() ? 0 : m_imgClose.GetWidth() / 3;
    const int nFrameHeight = m_imgClose.IsNull() ? 0 : m_imgClose.GetHeight();
    CWnd* pClose = GetDlgItem(IDC_BTN_CLOSE);
    if (pClose && nFrameWidth > 0 && nFrameHeight > 0)
    {
        pClose->SetWindowPos(nullptr, nW - nFrameWidth - 20, 10, nFrameWidth, nFrameHeight, SWP_NOZORDER);
        pClose->Invalidate(TRUE);
    }

    if (CWnd* pStatus = GetDlgItem(IDC_STATUS))
        pStatus->SetWindowPos(nullptr, 30, 100, nW - 60, 32, 0);

    if (CWnd* pProgress = GetDlgItem(IDC_PROGRESS))
    {
        HWND hProgress = pProgress->m_hWnd;
        const LONG_PTR nStyle = ::GetWindowLongPtrW(hProgress, GWL_STYLE);
        ::SetWindowLongPtrW(hProgress, GWL_STYLE, nStyle & ~static_cast<LONG_PTR>(WS_BORDER));
        const LONG_PTR nExStyle = ::GetWindowLongPtrW(hProgress, GWL_EXSTYLE);
        ::SetWindowLongPtrW(hProgress, GWL_EXSTYLE,
                            nExStyle & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
        pProgress->SetWindowPos(nullptr, 30, 162, nW - 60, 32, SWP_NOZORDER | SWP_FRAMECHANGED);
        pProgress->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME);
    }

    if (CWnd* pUpgrade = GetDlgItem(IDC_BTN_UPGRADE))
        pUpgrade->SetWindowPos(nullptr, 280, 254, nW - 560, 32, SWP_NOZORDER);
}

void CTolvaneDlg::SetStatus(LPCTSTR pszText)
{
    CWnd* pStatus = GetDlgItem(IDC_STATUS);
    if (!pStatus)
        return;

    // The label paints transparently: the old text stays until the skin covers it.
    pStatus->SetWindowText(L"");
    pStatus->Invalidate(TRUE);
    pStatus->UpdateWindow();

    if (m_bmpBackground.GetSafeHandle())
    {
        CRect rc;
        pStatus->GetWindowRect(&rc);
        ScreenToClient(&rc);
        CClientDC dc(this);
        CopySkin(&dc, rc);
    }

    pStatus->SetWindowText(pszText);
    pStatus->Invalidate(TRUE);
    pStatus->UpdateWindow();
}

// Every tick counts, whatever its id: the dialog starts no other timer.
void CTolvaneDlg::OnTimer(UINT_PTR /*nIDEvent*/)
{
    if (!m_bUpgrading)
    {
        if (ScanForDevice())
        {
            SetStatus(STATUS_DEVICE_FOUND);
            KillTimer(TIMER_DEVICE_POLL);
        }
        else
            SetStatus(STATUS_INSERT_DEVICE);
    }
    Default();
}
