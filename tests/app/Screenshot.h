#pragma once

#include <windows.h>

#include <string>

// Saves what the screen shows in rcScreen as screenshots/<name>.png in the
// build tree, for a person to look at. The path, or empty when it failed.
std::wstring SaveScreenshot(const char* pszName, const RECT& rcScreen);
// The window's own rectangle on the screen.
std::wstring SaveScreenshot(const char* pszName, HWND hWnd);
