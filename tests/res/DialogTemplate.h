#pragma once

#include <windows.h>

#include <string>
#include <vector>

// An extended dialog template read back field by field. Names and ordinals
// both read as text: an ordinal n as "#n", no entry as "".
struct DIALOG_ITEM
{
    DWORD dwHelpId;
    DWORD dwExStyle;
    DWORD dwStyle;
    short x, y, cx, cy;
    DWORD dwId;
    std::wstring strClass;
    std::wstring strTitle;
    WORD wExtraCount;
};

struct DIALOG_TEMPLATE
{
    WORD wVersion;
    WORD wSignature;
    DWORD dwHelpId;
    DWORD dwExStyle;
    DWORD dwStyle;
    short x, y, cx, cy;
    std::wstring strMenu;
    std::wstring strClass;
    std::wstring strTitle;
    WORD wPointSize;
    WORD wWeight;
    BYTE bItalic;
    BYTE bCharSet;
    std::wstring strFace;
    std::vector<DIALOG_ITEM> items;
    size_t nBytesRead;
};

// False when the bytes end early or are not an extended template.
bool ParseDialogTemplateEx(const std::vector<BYTE>& data, DIALOG_TEMPLATE& dlg);
