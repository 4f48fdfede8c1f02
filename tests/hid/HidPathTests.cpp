/*
 * Checks ParseHidDevicePath against a table of device paths, each row giving the expected return
 * value and the five numbers it should write. Every output starts at a marker value, so a row can
 * also show that the parser left an output untouched. Rows become parameterized tests whose names
 * come from each row's description. Separate tests cover a null path, null output pointers, and
 * the properties of the regex from BuildHidPathRegex.
 */
#include "hid/HidPath.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// One table row: a readable description, the input path, the expected return value, and the value
// each output should hold afterwards.
struct PathCase
{
    const char* pszName;
    const wchar_t* pszPath;
    int nResult;
    int nVid, nPid, nMi, nCol, nRev;
};

// Every output is set to this before the call. Rows that expect a return of 0 expect all five
// outputs to still hold it, which shows that a failed parse writes nothing.
const int UNSET = 0x5A5A5A5A;
// Expected for an optional part the parser reports as absent even though the path matched. For
// example, in "interface after collection is not found", the interface reads -1 while the
// collection reads 2.
const int NONE = -1;

// Each row: what ParseHidDevicePath answers for one path.
const PathCase g_cases[] = {
    {"plain lower case", L"\\\\?\\hid#vid_1a2c&pid_1525&mi_00#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", 1,
     0x1A2C, 0x1525, 0, NONE, NONE},
    {"upper-case words and digits", L"\\\\?\\HID#VID_1A2C&PID_1525&REV_0100&MI_01&COL02#X", 1, 0x1A2C, 0x1525, 1, 2,
     0x100},
    {"mixed case", L"Hid#Vid_1a2C&PiD_15e5&Mi_0A&CoL1f", 1, 0x1A2C, 0x15E5, 10, 31, NONE},
    {"text before and after", L"garbage hid#vid_0001&pid_0002 and more text &mi_03", 1, 1, 2, NONE, NONE, NONE},
    {"no optional parts", L"hid#vid_845e&pid_0001#0&0000&0&0", 1, 0x845E, 1, NONE, NONE, NONE},
    {"collection without interface", L"hid#vid_1a2c&pid_1525&col02#x", 1, 0x1A2C, 0x1525, NONE, 2, NONE},
    {"interface after collection is not found", L"hid#vid_1a2c&pid_1525&col02&mi_01", 1, 0x1A2C, 0x1525, NONE, 2,
     NONE},
    {"revision then collection", L"hid#vid_1a2c&pid_1525&rev_0100&col03", 1, 0x1A2C, 0x1525, NONE, 3, 0x100},
    {"other text before an optional part", L"hid#vid_1a2c&pid_1525#&mi_00&col01", 1, 0x1A2C, 0x1525, NONE, NONE, NONE},
    {"other text between optional parts", L"hid#vid_1a2c&pid_1525&mi_00x&col01", 1, 0x1A2C, 0x1525, 0, NONE, NONE},
    {"three-character interface field", L"hid#vid_1a2c&pid_1525&mi_001&col01", 1, 0x1A2C, 0x1525, 0, NONE, NONE},
    {"one-character interface field", L"hid#vid_1a2c&pid_1525&mi_0&col01", 1, 0x1A2C, 0x1525, NONE, NONE, NONE},
    {"interface field 10 is hexadecimal", L"hid#vid_1a2c&pid_1525&mi_10", 1, 0x1A2C, 0x1525, 16, NONE, NONE},
    {"long product field", L"hid#vid_1a2c&pid_15250&mi_00", 1, 0x1A2C, 0x1525, NONE, NONE, NONE},
    {"letters beyond f stop the reading", L"hid#vid_1a2c&pid_15G5&mi_zz&colZZ", 1, 0x1A2C, 0x15, 0, 0, NONE},
    {"0x prefix", L"hid#vid_0x1a&pid_1525&mi_0x", 1, 0x1A, 0x1525, 0, NONE, NONE},
    {"earlier occurrence that does not fit", L"hid#vid_12&pid_3456 hid#vid_1a2c&pid_1525&mi_01", 1, 0x1A2C, 0x1525, 1,
     NONE, NONE},
    {"earlier occurrence wins", L"hid#vid_0001&pid_0002&mi_03 hid#vid_1a2c&pid_1525&mi_01", 1, 1, 2, 3, NONE, NONE},
    {"short vendor field", L"hid#vid_1a2&pid_1525", 0, UNSET, UNSET, UNSET, UNSET, UNSET},
    {"long vendor field", L"hid#vid_1a2c0&pid_1525", 0, UNSET, UNSET, UNSET, UNSET, UNSET},
    {"short product field", L"hid#vid_1a2c&pid_152", 0, UNSET, UNSET, UNSET, UNSET, UNSET},
    {"text between vendor and product", L"hid#vid_1a2c#&pid_1525", 0, UNSET, UNSET, UNSET, UNSET, UNSET},
    {"underscore after col is not the word", L"hid#vid_1a2c&pid_1525&col_01", 1, 0x1A2C, 0x1525, NONE, NONE, NONE},
    {"non-ascii letter in a field", L"hid#vid_1a2\u00e9&pid_1525", 0, UNSET, UNSET, UNSET, UNSET, UNSET},
    {"empty path", L"", 0, UNSET, UNSET, UNSET, UNSET, UNSET},
    {"usb path is not a hid path", L"\\\\?\\usb#vid_1a2c&pid_1525&mi_00", 0, UNSET, UNSET, UNSET, UNSET, UNSET},
};

// Empty fixture: TestWithParam only supplies GetParam for each row of g_cases.
class HidPathTable : public testing::TestWithParam<PathCase>
{
};

TEST_P(HidPathTable, ReadsTheNumbers)
{
    const PathCase& c = GetParam();
    // Starting from UNSET is what lets the checks below tell "written as absent" (NONE) apart from
    // "not written at all".
    int nVid = UNSET, nPid = UNSET, nMi = UNSET, nCol = UNSET, nRev = UNSET;
    EXPECT_EQ(c.nResult, ParseHidDevicePath(c.pszPath, &nVid, &nPid, &nMi, &nCol, &nRev));
    EXPECT_EQ(c.nVid, nVid);
    EXPECT_EQ(c.nPid, nPid);
    EXPECT_EQ(c.nMi, nMi);
    EXPECT_EQ(c.nCol, nCol);
    EXPECT_EQ(c.nRev, nRev);
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_'; for example "0x prefix" becomes "0x_prefix".
std::string CaseName(const testing::TestParamInfo<PathCase>& info)
{
    std::string name;
    for (const char* p = info.param.pszName; *p; ++p)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Creates one ReadsTheNumbers test for each row, in table order.
INSTANTIATE_TEST_SUITE_P(Paths, HidPathTable, testing::ValuesIn(g_cases), CaseName);

TEST(HidPath, NullPathWritesNothing)
{
    int nVid = UNSET, nPid = UNSET, nMi = UNSET, nCol = UNSET, nRev = UNSET;
    // A null path returns 0 and, as the checks below show, leaves every output untouched.
    EXPECT_EQ(0, ParseHidDevicePath(nullptr, &nVid, &nPid, &nMi, &nCol, &nRev));
    EXPECT_EQ(UNSET, nVid);
    EXPECT_EQ(UNSET, nPid);
    EXPECT_EQ(UNSET, nMi);
    EXPECT_EQ(UNSET, nCol);
    EXPECT_EQ(UNSET, nRev);
}

// Each output pointer is optional: a null one is skipped while the others are still filled, and
// the call still returns 1 when all five are null.
TEST(HidPath, NullOutPointersAreSkipped)
{
    const wchar_t* pszPath = L"hid#vid_1a2c&pid_1525&rev_0200&mi_01&col04";
    int nPid = UNSET, nCol = UNSET;
    EXPECT_EQ(1, ParseHidDevicePath(pszPath, nullptr, &nPid, nullptr, &nCol, nullptr));
    EXPECT_EQ(0x1525, nPid);
    EXPECT_EQ(4, nCol);

    int nRev = UNSET;
    EXPECT_EQ(1, ParseHidDevicePath(pszPath, nullptr, nullptr, nullptr, nullptr, &nRev));
    EXPECT_EQ(0x200, nRev);
    EXPECT_EQ(1, ParseHidDevicePath(pszPath, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(HidPath, RegexHasEightSubMatchesAndIgnoresCase)
{
    // mark_count counts the capture groups, so the check expects exactly eight of them; the
    // upper-case search shows the icase flag taking effect.
    const std::wregex re = BuildHidPathRegex();
    EXPECT_EQ(8u, re.mark_count());
    EXPECT_TRUE(re.flags() & std::regex_constants::icase);
    EXPECT_TRUE(std::regex_search(std::wstring(L"HID#VID_ABCD&PID_EF01"), re));
}
} // namespace
