#pragma once

#include <windows.h>

// Pointer and keys through the system's own input path (SendInput), as a
// user gives them: the messages reach whatever window the system picks.

// Moves the pointer to a point of the screen.
void MovePointerTo(POINT ptScreen);
// Whether the window system has reported the last move back. Wine moves the
// X pointer after each move given here, and when that lands in a window the
// X server's report of it comes back later as one more move at the same
// place: input given before it (a press, say) would be followed by a move.
bool PointerMoveSettled();
// Moves the pointer to a point in a window's client coordinates.
void MovePointerTo(HWND hWnd, int x, int y);
void PressLeft();
void ReleaseLeft();
void PressKey(WORD wVk);
void ReleaseKey(WORD wVk);

// Puts the window above all others and in the foreground, so that the
// pointer and the keys reach it.
void BringToFront(HWND hWnd);
// Moves the pointer into a corner of the screen where no test window stands.
void ParkPointer();
// Lets go of every button and key the bench may hold, should a test stop half-way.
void ReleaseAllInput();
