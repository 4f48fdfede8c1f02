#include "RealInput.h"

#include <initializer_list>

namespace
{
// The moves given here carry a mark of their own in the pointer's history,
// where the system's report of a move carries none.
const ULONG_PTR MOVE_MARK = 0x7E570000;
const int HISTORY_POINTS = 64;

struct LAST_MOVE
{
    POINT pt;
    ULONG_PTR nMark;
    bool bReportDue;
    HWND hLandedOn; // the top-level window under the point when it was given
};
LAST_MOVE s_lastMove = {};

void SendMouse(DWORD dwFlags, LONG dx = 0, LONG dy = 0, ULONG_PTR nMark = 0)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = dwFlags;
    input.mi.dwExtraInfo = nMark;
    ::SendInput(1, &input, sizeof(input));
}

// A report comes back when the pointer moves onto a window; not over the bare screen.
bool ReportDue(POINT ptScreen, HWND hLandedOn)
{
    POINT ptNow = {};
    ::GetCursorPos(&ptNow);
    return (ptNow.x != ptScreen.x || ptNow.y != ptScreen.y) && hLandedOn != nullptr &&
           hLandedOn != ::GetDesktopWindow();
}

void SendKey(WORD wVk, DWORD dwFlags)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = wVk;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(wVk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = dwFlags;
    ::SendInput(1, &input, sizeof(input));
}

// Absolute input runs from 0 to 65536 over the screen; rounded up, so that
// the pixel it maps back to is the one asked for.
LONG Normalized(LONG nPixel, int nScreen)
{
    return static_cast<LONG>((static_cast<long long>(nPixel) * 65536 + nScreen - 1) / nScreen);
}
} // namespace

void MovePointerTo(POINT ptScreen)
{
    s_lastMove.pt = ptScreen;
    s_lastMove.nMark = MOVE_MARK | ((s_lastMove.nMark + 1) & 0xFFFF);
    s_lastMove.hLandedOn = ::GetAncestor(::WindowFromPoint(ptScreen), GA_ROOT);
    s_lastMove.bReportDue = ReportDue(ptScreen, s_lastMove.hLandedOn);
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Normalized(ptScreen.x, ::GetSystemMetrics(SM_CXSCREEN)),
              Normalized(ptScreen.y, ::GetSystemMetrics(SM_CYSCREEN)), s_lastMove.nMark);
}

// The report is in once the history holds a later point at the same place
// than the marked one.
bool PointerMoveSettled()
{
    // A window closed meanwhile (a click on its close button, say) gets no report.
    if (s_lastMove.bReportDue && !::IsWindow(s_lastMove.hLandedOn))
        s_lastMove.bReportDue = false;
    if (!s_lastMove.bReportDue)
        return true;
    MOUSEMOVEPOINT at = {};
    at.x = s_lastMove.pt.x;
    at.y = s_lastMove.pt.y;
    MOUSEMOVEPOINT history[HISTORY_POINTS] = {};
    // From the latest point at that place on, latest first.
    const int nPoints = ::GetMouseMovePointsEx(sizeof(at), &at, history, HISTORY_POINTS, GMMP_USE_DISPLAY_POINTS);
    for (int i = 0; i < nPoints; ++i)
    {
        if (history[i].dwExtraInfo == s_lastMove.nMark)
        {
            s_lastMove.bReportDue = i == 0;
            return !s_lastMove.bReportDue;
        }
    }
    // Past the points the history keeps: long since reported. No point at
    // that place at all is not expected, and the waiting step times out.
    s_lastMove.bReportDue = nPoints < 0;
    return !s_lastMove.bReportDue;
}

void MovePointerTo(HWND hWnd, int x, int y)
{
    POINT pt = {x, y};
    ::ClientToScreen(hWnd, &pt);
    MovePointerTo(pt);
}

void PressLeft()
{
    SendMouse(MOUSEEVENTF_LEFTDOWN);
}

void ReleaseLeft()
{
    SendMouse(MOUSEEVENTF_LEFTUP);
}

void PressKey(WORD wVk)
{
    SendKey(wVk, 0);
}

void ReleaseKey(WORD wVk)
{
    SendKey(wVk, KEYEVENTF_KEYUP);
}

void BringToFront(HWND hWnd)
{
    ::SetWindowPos(hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetForegroundWindow(hWnd);
}

void ParkPointer()
{
    MovePointerTo(POINT{::GetSystemMetrics(SM_CXSCREEN) - 2, 1});
}

void ReleaseAllInput()
{
    if (::GetAsyncKeyState(VK_LBUTTON) < 0)
        ReleaseLeft();
    for (WORD wVk : {VK_F1, VK_F2, VK_SHIFT, VK_CONTROL, VK_RETURN, VK_ESCAPE})
    {
        if (::GetAsyncKeyState(wVk) < 0)
            ReleaseKey(wVk);
    }
}
