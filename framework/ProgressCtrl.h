/*
 * Progress-bar window wrapper with no state of its own; every method reaches the control by
 * message.
 */
#pragma once

#include "Wnd.h"

#include <commctrl.h>

// The common progress-bar control.
class CProgressCtrl : public CWnd
{
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    CProgressCtrl() = default;

    void SetRange(short nLower, short nUpper);
    void SetRange32(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;
    int SetPos(int nPos);
    int GetPos() const;
    COLORREF SetBkColor(COLORREF crColor);
    COLORREF SetBarColor(COLORREF crColor);
};
