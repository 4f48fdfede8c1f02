/*
 * These helpers let tests check a skinned dialog read back from the screen. They locate controls
 * in client coordinates and find an icon's fully opaque pixels by drawing it on black and on
 * white. They also measure text in a control's font and count captured pixels that differ from
 * decoded skin art at the same coordinates. CDrawItemLog records every WM_DRAWITEM together with a
 * caller-supplied state. The pixel checks read a CScreenPixels the caller has captured, so the
 * capture has to follow the painting being checked.
 */
#include "SkinBench.h"

#include "DibCanvas.h"

#include <commctrl.h>

#include <cstdlib>

namespace
{
// RenderIcon draws at this size, and OpaqueIconPixels indexes rows with the same width, so the two
// must agree.
const int ICON_SIZE = 32;
// Antialiased glyph edges may reach a little past the measured box.
const int TEXT_MARGIN = 2;

std::vector<COLORREF> RenderIcon(HICON hIcon, COLORREF crBackground)
{
    CDibCanvas canvas(ICON_SIZE, ICON_SIZE);
    canvas.Fill(crBackground);
    ::DrawIconEx(canvas.DC(), 0, 0, hIcon, ICON_SIZE, ICON_SIZE, 0, nullptr, DI_NORMAL);
    return canvas.Pixels();
}
} // namespace

// GetWindowRect gives screen coordinates. MapWindowPoints with a null source then converts both
// corners, as two POINTs, into hDlg's client coordinates.
RECT ClientRectOf(HWND hDlg, int nID)
{
    RECT rc = {};
    ::GetWindowRect(::GetDlgItem(hDlg, nID), &rc);
    ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

std::vector<ICON_PIXEL> OpaqueIconPixels(HICON hIcon)
{
    // A pixel with any transparency blends with the background and so differs between the two
    // renders. For example, half-transparent red comes out near (128,0,0) on black and
    // (255,128,128) on white. Only opaque pixels match.
    const std::vector<COLORREF> onBlack = RenderIcon(hIcon, RGB(0, 0, 0));
    const std::vector<COLORREF> onWhite = RenderIcon(hIcon, RGB(255, 255, 255));
    std::vector<ICON_PIXEL> pixels;
    for (int y = 0; y < ICON_SIZE; ++y)
    {
        for (int x = 0; x < ICON_SIZE; ++x)
        {
            const size_t i = static_cast<size_t>(y) * ICON_SIZE + x;
            if (onBlack[i] == onWhite[i])
                pixels.push_back(ICON_PIXEL{x, y, onBlack[i]});
        }
    }
    return pixels;
}

// Positions falling outside the capture count as not shown, so a partly off-screen icon scores
// below icon.size().
size_t IconPixelsShownAt(const CScreenPixels& screen, const std::vector<ICON_PIXEL>& icon, int x, int y)
{
    size_t nShown = 0;
    for (const ICON_PIXEL& p : icon)
    {
        const int sx = x + p.x;
        const int sy = y + p.y;
        if (sx >= 0 && sy >= 0 && sx < screen.Width() && sy < screen.Height() && screen.At(sx, sy) == p.cr)
            ++nShown;
    }
    return nShown;
}

SIZE TextExtent(HWND hControl, const std::wstring& strText)
{
    SIZE size = {};
    HDC hDC = ::GetDC(hControl);
    // The control's own font is selected so the measured size matches how it draws its text. The
    // old object is put back before the DC is released.
    HGDIOBJ hOld = ::SelectObject(hDC, reinterpret_cast<HGDIOBJ>(::SendMessageW(hControl, WM_GETFONT, 0, 0)));
    ::GetTextExtentPoint32W(hDC, strText.c_str(), static_cast<int>(strText.size()), &size);
    ::SelectObject(hDC, hOld);
    ::ReleaseDC(hControl, hDC);
    return size;
}

bool ScreenShowsTextIn(HWND hDlg, int nID)
{
    HWND hControl = ::GetDlgItem(hDlg, nID);
    // Text longer than 255 characters is cut off here, which shortens the measured extent.
    wchar_t szText[256] = {};
    ::GetWindowTextW(hControl, szText, 256);
    const SIZE extent = TextExtent(hControl, szText);
    RECT rc = ClientRectOf(hDlg, nID);
    ::MapWindowPoints(hDlg, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    const CScreenPixels screen(rc);
    // The white of the text ends about where the control's own text ends.
    const RECT rcWhite = screen.BoundsOf(RGB(255, 255, 255));
    // The check passes only if some white exists and its right edge lies within 6 pixels of the
    // measured text width.
    return !::IsRectEmpty(&rcWhite) && std::abs(rcWhite.right - extent.cx) <= 6;
}

size_t SkinMismatches(const CScreenPixels& screen, const CDecodedImage& skin, const RECT& rc)
{
    size_t nMismatches = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
    {
        for (int x = rc.left; x < rc.right; ++x)
        {
            // The same (x, y) indexes both the screen and the skin, so the skin is expected one to
            // one from the client's origin.
            if (screen.At(x, y) != skin.Rgb(x, y))
                ++nMismatches;
        }
    }
    return nMismatches;
}

std::string CheckTextOnSkin(const CScreenPixels& screen, const CDecodedImage& skin, const RECT& rcLabel,
                            SIZE textExtent)
{
    size_t nOutside = 0, nDarker = 0, nWhite = 0;
    for (int y = rcLabel.top; y < rcLabel.bottom; ++y)
    {
        for (int x = rcLabel.left; x < rcLabel.right; ++x)
        {
            const COLORREF crScreen = screen.At(x, y);
            const COLORREF crSkin = skin.Rgb(x, y);
            // The text box runs from the label's top-left, extent plus TEXT_MARGIN. For example,
            // with a width of 50 at left 30, the columns are 30 to 81.
            const bool bInText =
                x < rcLabel.left + textExtent.cx + TEXT_MARGIN && y < rcLabel.top + textExtent.cy + TEXT_MARGIN;
            if (!bInText)
            {
                nOutside += crScreen != crSkin;
                continue;
            }
            nWhite += crScreen == RGB(255, 255, 255);
            // White text on the skin can only lighten it, so any channel below the skin's counts
            // as darker.
            nDarker += GetRValue(crScreen) < GetRValue(crSkin) || GetGValue(crScreen) < GetGValue(crSkin) ||
                       GetBValue(crScreen) < GetBValue(crSkin);
        }
    }
    std::string strProblems;
    if (nOutside)
        strProblems += std::to_string(nOutside) + " pixels beside the text are not the skin's; ";
    if (nDarker)
        strProblems += std::to_string(nDarker) + " pixels in the text are darker than the skin; ";
    if (!nWhite)
        strProblems += "no white text; ";
    return strProblems;
}

void CDrawItemLog::Attach(HWND hDlg, std::function<int(int nID)> readState)
{
    m_readState = std::move(readState);
    // The lambda captures this and records wParam, the control ID, with m_readState's result at
    // the moment of each WM_DRAWITEM.
    m_hook.Attach(hDlg, [this](HWND, UINT nMessage, WPARAM wParam, LPARAM) {
        if (nMessage != WM_DRAWITEM)
            return;
        const int nID = static_cast<int>(wParam);
        m_entries.push_back(CEntry{nID, m_readState(nID)});
    });
}
