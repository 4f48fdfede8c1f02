/*
 * Injects mouse and keyboard events through SendInput: a click at a window's centre, a forced
 * foreground switch, and the Ctrl+Shift+F1 chord.
 */
#include "RealInput.h"

#include "ChildProcess.h"

#include <vector>

namespace
{
const DWORD FOREGROUND_TIMEOUT_MS = 3000;

INPUT MouseInput(DWORD dwFlags, LONG x, LONG y)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.dwFlags = dwFlags;
    return input;
}

INPUT KeyInput(WORD wVk, bool bUp)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = wVk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(wVk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = bUp ? KEYEVENTF_KEYUP : 0;
    return input;
}

bool Send(std::vector<INPUT> inputs)
{
    // True only when every event was inserted; SendInput returns how many went in.
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}
} // namespace

bool ClickWindow(HWND hWnd)
{
    RECT rc = {};
    if (!GetWindowRect(hWnd, &rc))
        return false;
    const POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    // The hit test keeps the click from landing on a window above. For example, on a
    // 1920-pixel-wide screen, centre x 960 maps to MulDiv(960, 65535, 1919) = 32785.
    if (WindowFromPoint(pt) != hWnd)
        return false;
    // Absolute coordinates run 0..65535 across the primary screen.
    const LONG x = MulDiv(pt.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    const LONG y = MulDiv(pt.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    const DWORD dwAbs = MOUSEEVENTF_ABSOLUTE;
    return Send({MouseInput(MOUSEEVENTF_MOVE | dwAbs, x, y), MouseInput(MOUSEEVENTF_LEFTDOWN | dwAbs, x, y),
                 MouseInput(MOUSEEVENTF_LEFTUP | dwAbs, x, y)});
}

bool BringToForeground(HWND hWnd)
{
    const double dEnd = NowMs() + FOREGROUND_TIMEOUT_MS;
    do
    {
        if (GetForegroundWindow() == hWnd)
            return true;
        // Retried every 10 ms for up to 3 seconds, since one call may be refused; the last check
        // covers a switch made during the final sleep.
        SetForegroundWindow(hWnd);
        Sleep(10);
    } while (NowMs() < dEnd);
    return GetForegroundWindow() == hWnd;
}

void PressModeKey()
{
    Send({KeyInput(VK_CONTROL, false), KeyInput(VK_SHIFT, false), KeyInput(VK_F1, false), KeyInput(VK_F1, true),
          KeyInput(VK_SHIFT, true), KeyInput(VK_CONTROL, true)});
}
