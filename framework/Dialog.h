#pragma once

#include "Wnd.h"

class CDialog;

// One data exchange between a dialog and its members.
class CDataExchange
{
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

    // The control's window, or nullptr when the dialog has no such control.
    HWND PrepareCtrl(int nIDC);
};

// Binds the dialog's control to rControl (subclassed, so the control's class
// map runs). A control that is bound already keeps its binding.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

// A dialog built from a template resource of the current resource module.
class CDialog : public CWnd
{
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override = default;

    LPCWSTR m_lpszTemplateName;
    CWnd* m_pParentWnd;

    // Created modeless from the template with its owner disabled, then run by
    // the framework's own loop. IDOK, IDCANCEL or the EndDialog value; -1 when
    // the dialog could not be created or OnInitDialog threw.
    virtual INT_PTR DoModal();
    // Ends the loop once the handler that is running has returned.
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);

    int RunModalLoop();
    BOOL ContinueModal() const { return m_bContinueModal; }

    int m_nModalResult;
    BOOL m_bContinueModal;

    DECLARE_MESSAGE_MAP()

private:
    HWND GetOwnerForModal() const;
    BOOL CreateFromTemplate(HWND hWndOwner);
    INT_PTR HandleInitDialog();

    BOOL m_bInitFailed;

    friend INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
};

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);

class CDialogEx : public CDialog
{
    DECLARE_DYNAMIC(CDialogEx)
public:
    explicit CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

protected:
    // The plain dialog background: no background colour or image is set here.
    BOOL OnEraseBkgnd(CDC* pDC);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    DECLARE_MESSAGE_MAP()
};
