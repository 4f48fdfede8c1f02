#pragma once

#include "framework/Framework.h"

// The progress bar, painted entirely here: a dark background, a red bar over
// the position's share of the width and a white text centred over the whole
// control. The standard control keeps the range and the position.
class CCustomProgressCtrl : public CProgressCtrl
{
    DECLARE_DYNAMIC(CCustomProgressCtrl)
public:
    CCustomProgressCtrl() = default;
    ~CCustomProgressCtrl() override = default;

    // Stores the text only: it shows at the control's next paint.
    void SetText(CString strText);

    CString m_strText;

protected:
    void OnPaint();

    DECLARE_MESSAGE_MAP()
};
