#pragma once

// Mouse and keyboard input as a person's devices make it (SendInput): it goes
// through the system's input queue, so the tool sees key states and clicks
// exactly as from real hardware.

#include <windows.h>

// Moves the pointer to the window's centre and presses and releases the left
// button there. False, and nothing pressed, when another window is on top at
// that point.
bool ClickWindow(HWND hWnd);

// Makes the window the foreground window, whose thread gets the keys; false
// when it did not become so in time.
bool BringToForeground(HWND hWnd);

// Ctrl+Shift+F1 pressed and released, in the order a person's fingers do it.
void PressModeKey();
