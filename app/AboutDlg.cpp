#include "AboutDlg.h"

#include "res/resource.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialogEx)
END_MESSAGE_MAP()

// No parent: the framework makes the main window its owner.
CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUTBOX)
{
}
