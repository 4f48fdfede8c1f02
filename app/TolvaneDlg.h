#pragma once

#include "CustomProgressCtrl.h"
#include "framework/Framework.h"
#include "hid/HidLink.h"
#include "res/resource.h"

// The device poll's timer, started at set-up and again after each batch-mode upgrade.
const UINT_PTR TIMER_DEVICE_POLL = 1;
const UINT POLL_PERIOD_MS = 1000;

// The main window: a borderless skinned dialog. It holds the state that the
// window and the upgrade engine share; the engine's operations are members.
class CTolvaneDlg : public CDialogEx
{
public:
    explicit CTolvaneDlg(CWnd* pParent = nullptr);
    ~CTolvaneDlg() override = default;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Replaces the status line's text and repaints it at once.
    void SetStatus(LPCTSTR pszText);

    // The upgrade engine (upgrade/).
    BOOL ScanForDevice();
    int SendCommand(BYTE nCommand, const BYTE* pData, DWORD dwDataLen, const BYTE* pPrefix, DWORD dwPrefixLen);
    int ReceiveResponse(int nCommand, BYTE* pResponse);
    BOOL SendFirmware();

    HICON m_hIcon;
    CBitmap m_bmpBackground;
    CPoint m_ptDragStart;
    bool m_bDragging;
    ATL::CImage m_imgClose;
    int m_nCloseState;
    int m_nUpgradeState;
    BOOL m_bUpgrading;
    BOOL m_bSingleMode;
    CHidLink m_linkCmd;
    CHidLink m_linkAux;
    CCustomProgressCtrl m_progress;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnTimer(UINT_PTR nIDEvent);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT pDrawItemStruct);
    void OnMouseLeave();
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnBnClickedUpgrade();
    void OnBnClickedClose();

    DECLARE_MESSAGE_MAP()

private:
    // Steps of the window's set-up.
    void AddAboutToSystemMenu();
    void SetUpProgress();
    void LoadSkin();
    void LayOutControls();
    // Width of the loaded skin; 0 without one.
    int SkinWidth() const;

    // A control's window rectangle in client coordinates; FALSE without the control.
    BOOL GetControlRect(int nID, CRect& rc) const;
    // Invalidates the whole control with erasing, when the dialog has it.
    void RepaintControl(int nID);

    // Painting.
    void PaintMinimized();
    void PaintIconAndStatusSkin();
    // Copies the skin's own pixels of rc onto the same place of pDC.
    void CopySkin(CDC* pDC, const CRect& rc);
    void DrawCloseButton(CDC* pDC, const CRect& rcItem);
    void DrawUpgradeButton(CDC* pDC, CRect rcItem);

    // Pointer and keys, as the dialog's message loop sees them.
    void SwitchMode();
    void TrackHover(CPoint point);
    void TrackPress(CPoint point);
    void TrackRelease();
    // The message's cursor position in client coordinates.
    CPoint MessagePoint(const MSG* pMsg) const;
};
