#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A copy of the built program with some of its raw-data resources replaced or
// removed, loaded as a resource module: the dialogs under test then meet other
// art than the shipped one.
class CProgramVariant
{
public:
    CProgramVariant();
    ~CProgramVariant();
    CProgramVariant(const CProgramVariant&) = delete;
    CProgramVariant& operator=(const CProgramVariant&) = delete;

    // Before Load: raw data nID becomes these bytes; empty bytes remove it.
    bool SetRawData(UINT nID, const std::vector<BYTE>& data);
    // The variant as a resource module, or nullptr.
    HINSTANCE Load();

private:
    std::wstring m_strPath;
    HANDLE m_hUpdate = nullptr;
    HINSTANCE m_hModule = nullptr;
};
