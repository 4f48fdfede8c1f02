#pragma once

#include "Gdi.h"

class CWnd;

// The DCs a window lends: given back to the window with the wrapper.

class CPaintDC : public CDC
{
public:
    // Throws CResourceException when painting can't begin.
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

class CClientDC : public CDC
{
public:
    // Throws CResourceException when the window's DC can't be had.
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;

private:
    HWND m_hWnd;
};
