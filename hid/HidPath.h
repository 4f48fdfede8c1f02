#pragma once

#include <regex>

// Reads vendor, product, revision, interface and collection numbers out of a
// HID device interface path such as "\\?\hid#vid_1a2c&pid_1525&mi_00#...".
extern const wchar_t HID_PATH_PATTERN[];

std::wregex BuildHidPathRegex();

// Returns 1 when the pattern occurs in pszPath and fills every non-null
// out-pointer (-1 for an absent optional part); 0 otherwise, writing nothing.
int ParseHidDevicePath(const wchar_t* pszPath, int* pnVid, int* pnPid, int* pnMi, int* pnCol, int* pnRev);
