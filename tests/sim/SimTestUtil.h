#pragma once

// Small helpers the simulated-bus tests share: the platform calls a client of
// the bus makes, spelled out, and nothing of the tool's own code.
#include "hid/HidApi.h"

#include <string>
#include <vector>

namespace simtest
{
const DWORD OVERLAPPED_OPEN = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL;

HANDLE Open(const std::wstring& strPath, DWORD dwAccess, DWORD dwFlags = OVERLAPPED_OPEN);

// The paths the stand-in setupapi.dll lists for the HID class, in order.
std::vector<std::wstring> ListHidPaths();

// One overlapped write / read with a time limit; bytes moved, or -1 (error in *pdwError).
int WriteReport(HANDLE h, const std::vector<BYTE>& report, DWORD dwTimeoutMs = 3000, DWORD* pdwError = nullptr);
int ReadReport(HANDLE h, std::vector<BYTE>* pReport, DWORD cbReport, DWORD dwTimeoutMs = 3000,
               DWORD* pdwError = nullptr);

struct CAttrCaps
{
    bool bAttributes = false;
    bool bCaps = false;
    HIDD_ATTRIBUTES attributes = {};
    HIDP_CAPS caps = {};
};
CAttrCaps QueryAttrCaps(HANDLE h);
} // namespace simtest
