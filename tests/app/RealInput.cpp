#include "RealInput.h"

#include <initializer_list>

namespace
{
void SendMouse(DWORD dwFlags, LONG dx = 0, LONG dy = 0)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = dwFlags;
    ::SendInput(1, &input, sizeof(input));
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
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Normalized(ptScreen.x, ::GetSystemMetrics(SM_CXSCREEN)),
              Normalized(ptScreen.y, ::GetSystemMetrics(SM_CYSCREEN)));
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
