/*
 * Pulls the vendor, product, revision, interface and collection numbers out of a HID device path
 * with a case-insensitive regex search. Each call builds the regex anew, and each captured group
 * is read as hexadecimal.
 */
#include "HidPath.h"

#include <cwchar>
#include <string>

// Sub-matches: 1 vid, 2 pid, 3 rev part, 4 rev, 5 mi part, 6 mi, 7 col part, 8 col.
extern const wchar_t HID_PATH_PATTERN[] =
    L"hid#vid_([0-9a-zA-Z]{4})&pid_([0-9a-zA-Z]{4})"
    L"(&rev_([0-9a-zA-Z]{4}))?"
    L"(&mi_([0-9a-zA-Z]{2}))?"
    L"(&col([0-9a-zA-Z]{2}))?";

namespace
{
enum
{
    // These are capture-group numbers in HID_PATH_PATTERN. Each optional part is wrapped in an
    // outer group, so for example the revision digits are group 4, inside group 3.
    MATCH_VID = 1,
    MATCH_PID = 2,
    MATCH_REV = 4,
    MATCH_MI = 6,
    MATCH_COL = 8,
};

void StoreField(const std::wsmatch& match, int nIndex, int* pnOut)
{
    if (pnOut == nullptr)
        return;
    // An optional group that took no part yields an empty string and so -1; "1a2c" yields 0x1A2C.
    const std::wstring strField = match[nIndex].str();
    *pnOut = strField.empty() ? -1 : static_cast<int>(wcstol(strField.c_str(), nullptr, 16));
}
} // namespace

std::wregex BuildHidPathRegex()
{
    return std::wregex(HID_PATH_PATTERN, std::regex_constants::icase);
}

int ParseHidDevicePath(const wchar_t* pszPath, int* pnVid, int* pnPid, int* pnMi, int* pnCol, int* pnRev)
{
    if (pszPath == nullptr)
        return 0;

    const std::wregex re = BuildHidPathRegex();
    const std::wstring strPath(pszPath);
    std::wsmatch match;
    if (!std::regex_search(strPath, match, re))
        return 0;

    StoreField(match, MATCH_VID, pnVid);
    StoreField(match, MATCH_PID, pnPid);
    StoreField(match, MATCH_REV, pnRev);
    StoreField(match, MATCH_MI, pnMi);
    StoreField(match, MATCH_COL, pnCol);
    return 1;
}
