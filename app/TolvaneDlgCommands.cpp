// The window's commands: the system menu's About entry and the skin's close button.
#include "AboutDlg.h"
#include "TolvaneDlg.h"
#include "TolvaneDlgTexts.h"

// The system keeps the four low bits of a command for itself.
void CTolvaneDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX)
    {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    }
    else
        CDialogEx::OnSysCommand(nID, lParam);
}

// An upgrade can't be broken off: the close button only says so meanwhile.
void CTolvaneDlg::OnBnClickedClose()
{
    if (m_bUpgrading)
    {
        SetStatus(STATUS_CANNOT_INTERRUPT);
        return;
    }
    CDialog::OnOK();
}
