#pragma once

#include "framework/Framework.h"

// The application: one instance per logon, whose whole life is the main
// dialog run modally from InitInstance.
class CTolvaneApp : public CWinApp
{
public:
    CTolvaneApp();
    ~CTolvaneApp() override = default;

    // Returns FALSE on every path: the process ends when it returns.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CTolvaneApp theApp;
