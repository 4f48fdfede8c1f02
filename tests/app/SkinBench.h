#pragma once

#include "tests/app/DecodedImage.h"
#include "tests/app/ScreenPixels.h"
#include "tests/app/WindowHook.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// A control's rectangle in its dialog's client coordinates.
RECT ClientRectOf(HWND hDlg, int nID);

// The pixels an icon covers fully when drawn 32 by 32 at the origin: drawn on
// black and on white, they come out the same.
struct ICON_PIXEL
{
    int x, y;
    COLORREF cr;
};
std::vector<ICON_PIXEL> OpaqueIconPixels(HICON hIcon);
// How many of those pixels the screen shows with the icon's top-left at (x, y).
size_t IconPixelsShownAt(const CScreenPixels& screen, const std::vector<ICON_PIXEL>& icon, int x, int y);

// The box a text takes in the control's own font, from the control's top-left.
SIZE TextExtent(HWND hControl, const std::wstring& strText);

// Whether the screen shows white text in the control's place: the window
// system may put what was painted on the screen a moment later.
bool ScreenShowsTextIn(HWND hDlg, int nID);

// Client pixels inside rc that differ from the skin at the same place.
size_t SkinMismatches(const CScreenPixels& screen, const CDecodedImage& skin, const RECT& rc);

// A label's pixels as white text drawn straight on the skin: skin outside the
// text's box, skin or lighter inside it, some pure white. Empty when they are,
// else what is wrong.
std::string CheckTextOnSkin(const CScreenPixels& screen, const CDecodedImage& skin, const RECT& rcLabel,
                            SIZE textExtent);

// Every WM_DRAWITEM the dialog gets, with the drawn button's state at that moment.
class CDrawItemLog
{
public:
    struct CEntry
    {
        int nID;
        int nState;
    };

    void Attach(HWND hDlg, std::function<int(int nID)> readState);
    const std::vector<CEntry>& Entries() const { return m_entries; }
    void Clear() { m_entries.clear(); }

private:
    CWindowHook m_hook;
    std::function<int(int)> m_readState;
    std::vector<CEntry> m_entries;
};
