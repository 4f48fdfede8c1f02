#pragma once

#include "framework/Framework.h"

// The About box: the program's name and version, from its template alone.
class CAboutDlg : public CDialogEx
{
public:
    CAboutDlg();
    ~CAboutDlg() override = default;

protected:
    DECLARE_MESSAGE_MAP()
};
