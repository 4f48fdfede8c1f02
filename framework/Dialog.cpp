#include "Dialog.h"

#include "MessageMap.h"
#include "MessagePump.h"
#include "ModuleState.h"
#include "WinApp.h"

namespace
{
// The dialog being created on this thread: its window is attached at the
// first message that reaches the dialog procedure.
thread_local CDialog* t_pDialogInit = nullptr;

bool IsInputMessage(UINT nMessage)
{
    return (nMessage >= WM_KEYFIRST && nMessage <= WM_KEYLAST) ||
           (nMessage >= WM_MOUSEFIRST && nMessage <= WM_MOUSELAST);
}
} // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
{
}

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    return ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd)
        return;
    rControl.SubclassWindow(pDX->PrepareCtrl(nIDC));
}

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT nMessage, WPARAM, LPARAM)
{
    // A dialog that is attached already (an owner receiving messages while
    // another dialog is made) is itself; only an unattached window is the
    // dialog being created.
    CDialog* pDialog = static_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd));
    if (!pDialog && t_pDialogInit && !t_pDialogInit->m_hWnd)
    {
        pDialog = t_pDialogInit;
        t_pDialogInit = nullptr;
        pDialog->SubclassWindow(hWnd);
    }
    if (nMessage != WM_INITDIALOG)
        return FALSE;
    return pDialog ? pDialog->HandleInitDialog() : TRUE;
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_pParentWnd(pParentWnd), m_nModalResult(-1),
      m_bContinueModal(FALSE), m_bInitFailed(FALSE)
{
}

HWND CDialog::GetOwnerForModal() const
{
    HWND hWnd = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!hWnd)
    {
        CWnd* pMainWnd = AfxGetMainWnd();
        if (pMainWnd != this && pMainWnd)
            hWnd = pMainWnd->m_hWnd;
    }
    // The owner is always a top-level window.
    while (hWnd && (::GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD))
        hWnd = ::GetParent(hWnd);
    return hWnd;
}

BOOL CDialog::CreateFromTemplate(HWND hWndOwner)
{
    HINSTANCE hInstance = AfxGetResourceHandle();
    HRSRC hResource = ::FindResourceW(hInstance, m_lpszTemplateName, RT_DIALOG);
    HGLOBAL hTemplate = hResource ? ::LoadResource(hInstance, hResource) : nullptr;
    auto pTemplate = static_cast<LPCDLGTEMPLATEW>(hTemplate ? ::LockResource(hTemplate) : nullptr);
    if (!pTemplate)
        return FALSE;

    m_bInitFailed = FALSE;
    t_pDialogInit = this;
    HWND hWnd = ::CreateDialogIndirectParamW(hInstance, pTemplate, hWndOwner, &AfxDlgProc, 0);
    t_pDialogInit = nullptr;
    if (!hWnd)
    {
        UnsubclassWindow();
        return FALSE;
    }
    return !m_bInitFailed;
}

// OnInitDialog runs here, inside the dialog procedure, so nothing it throws
// reaches the system's dialog code; a dialog whose set-up failed never runs.
INT_PTR CDialog::HandleInitDialog()
{
    BOOL bFocusDefault = TRUE;
    if (!AfxCallStoppingExceptions([&] { bFocusDefault = OnInitDialog(); }))
    {
        m_bInitFailed = TRUE;
        return FALSE;
    }
    return bFocusDefault;
}

INT_PTR CDialog::DoModal()
{
    HWND hWndOwner = GetOwnerForModal();
    BOOL bEnableOwner = FALSE;
    if (hWndOwner && ::IsWindowEnabled(hWndOwner))
    {
        ::EnableWindow(hWndOwner, FALSE);
        bEnableOwner = TRUE;
    }

    m_nModalResult = -1;
    if (CreateFromTemplate(hWndOwner))
        RunModalLoop();

    if (m_hWnd)
        SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    // The owner is enabled and activated before the dialog goes, so the
    // activation doesn't pass to another program's window.
    if (bEnableOwner)
        ::EnableWindow(hWndOwner, TRUE);
    if (hWndOwner && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(hWndOwner);
    DestroyWindow();
    return m_nModalResult;
}

int CDialog::RunModalLoop()
{
    m_bContinueModal = TRUE;
    BOOL bShowPending = !(GetStyle() & WS_VISIBLE);
    CMessagePump pump;
    pump.m_continue = [this] { return m_bContinueModal && m_hWnd; };
    // A dialog whose template is not visible shows when the loop first idles.
    pump.m_onIdle = [&] {
        if (!bShowPending)
            return;
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        bShowPending = FALSE;
    };
    pump.m_stopWindow = [this] { return m_hWnd; };
    MSG msg = {};
    switch (pump.Run(&msg))
    {
    case CMessagePump::endQuit:
        // WM_QUIT ends the dialog and is left for the loop outside.
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        m_nModalResult = -1;
        break;
    case CMessagePump::endFailed:
        m_nModalResult = -1;
        break;
    case CMessagePump::endStopped:
        break;
    }
    m_bContinueModal = FALSE;
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    if (m_bContinueModal)
    {
        m_bContinueModal = FALSE;
        // Wakes the loop if it is waiting for a message.
        PostMessage(WM_NULL);
    }
    else if (m_hWnd)
    {
        ::EndDialog(m_hWnd, nResult);
    }
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    // The dialog manager: tab, arrow and default keys of the dialog.
    if (!IsInputMessage(pMsg->message))
        return FALSE;
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

IMPLEMENT_DYNAMIC(CDialogEx, CDialog)

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

CDialogEx::CDialogEx(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd)
{
}

BOOL CDialogEx::OnEraseBkgnd(CDC* pDC)
{
    return CDialog::OnEraseBkgnd(pDC);
}

HBRUSH CDialogEx::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}
