/*
 * Reads the resources compiled into the tool's executable and checks each one against hard-coded
 * expectations. One CResourceFile is opened for the whole suite, and every test fetches raw bytes
 * through Get under a type, a name and a language. Some tests take those bytes apart by hand: the
 * extended dialog template, the string block, the icon group directory and the PNG headers. Others
 * hand the same bytes to the system, through the dialog manager, icon creation and VerQueryValueW,
 * so the layout is proven both byte by byte and by the code that will use it at run time. The
 * inventory test keeps the resource list from growing or shrinking unnoticed.
 */
#include "DialogTemplate.h"
#include "ResourceFile.h"
#include "res/resource.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Every resource is read under this language by default; only the manifest, under LANG_US,
// differs.
const WORD LANG_PRC = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
const WORD LANG_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// The dialog manager's predefined classes as a compiled template names them.
const wchar_t CLASS_BUTTON[] = L"#128";
const wchar_t CLASS_STATIC[] = L"#130";

// In the order the icon group lists its entries; the group test indexes this array by entry number
// and checks the group's count against its 13 sizes.
const int ICON_SIZES[] = {16, 20, 24, 32, 40, 48, 60, 64, 72, 80, 96, 128, 256};

DWORD ReadBigEndian(const std::vector<BYTE>& data, size_t nPos)
{
    // PNG stores integers most significant byte first, so the byte at nPos ends up in the top
    // eight bits.
    return (DWORD(data[nPos]) << 24) | (DWORD(data[nPos + 1]) << 16) | (DWORD(data[nPos + 2]) << 8) | data[nPos + 3];
}

WORD ReadWord(const std::vector<BYTE>& data, size_t nPos)
{
    // Resource data is little-endian: the first byte is the low half, so bytes 0x34 0x12 give
    // 0x1234.
    return static_cast<WORD>(data[nPos] | (data[nPos + 1] << 8));
}

DWORD ReadDword(const std::vector<BYTE>& data, size_t nPos)
{
    // Two little-endian words with the one at nPos as the low half, so a DWORD is read without any
    // alignment requirement on nPos.
    return ReadWord(data, nPos) | (DWORD(ReadWord(data, nPos + 2)) << 16);
}

bool IsPng(const std::vector<BYTE>& data)
{
    static const BYTE signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size check comes first so that memcmp never reads past a buffer shorter than the
    // eight-byte signature.
    return data.size() >= 8 && std::memcmp(data.data(), signature, 8) == 0;
}

class ResourceTest : public testing::Test
{
protected:
    // Opened once for all tests of the fixture and its parameterized subclasses; each test only
    // reads from the shared handle.
    static void SetUpTestSuite()
    {
        s_pFile.reset(new CResourceFile(WinePathOf(TOLVANE_EXE_PATH)));
    }

    static void TearDownTestSuite()
    {
        s_pFile.reset();
    }

    void SetUp() override
    {
        // Stops each test before it dereferences a file that failed to open, and names the path in
        // the failure.
        ASSERT_NE(s_pFile->GetHandle(), nullptr) << "cannot open " << TOLVANE_EXE_PATH;
    }

    // On a missing resource this records a nonfatal failure and returns an empty vector, so
    // callers guard their own reads with size asserts.
    static std::vector<BYTE> Get(LPCWSTR pszType, LPCWSTR pszName, WORD wLanguage = LANG_PRC)
    {
        std::vector<BYTE> data;
        EXPECT_TRUE(s_pFile->Read(pszType, pszName, wLanguage, data))
            << "missing: " << testing::PrintToString(ResourceKey(pszType)) << " "
            << testing::PrintToString(ResourceKey(pszName)) << " language " << std::hex << wLanguage;
        return data;
    }

    static std::unique_ptr<CResourceFile> s_pFile;
};

std::unique_ptr<CResourceFile> ResourceTest::s_pFile;

// ---------------------------------------------------------------- inventory

TEST_F(ResourceTest, HoldsExactlyOurResourcesEachUnderItsLanguage)
{
    // Each entry reads as type/name/language, with numeric ids written as #n and the language as
    // four hex digits; 0804 is LANG_PRC and 0409 is LANG_US.
    std::vector<std::wstring> expected = {
        L"#5/#100/0804", L"#5/#102/0804",                       // dialog templates
        L"#6/#7/0804",                                          // string block of IDS_ABOUTBOX
        L"#10/#1026/0804", L"#10/#1027/0804",                   // PNG skins
        L"#14/#128/0804",                                       // icon group
        L"#16/#1/0804",                                         // version
        L"#24/#1/0409",                                         // manifest
        L"AFX_DIALOG_LAYOUT/#100/0804", L"AFX_DIALOG_LAYOUT/#102/0804",
    };
    // The 13 single images of the icon group are RT_ICON (#3) ids 1 to 13, one for each entry in
    // ICON_SIZES.
    for (int i = 1; i <= 13; i++)
    {
        expected.push_back(L"#3/#" + std::to_wstring(i) + L"/0804");
    }
    std::vector<std::wstring> actual = s_pFile->ListAll();
    // Both lists are sorted so that the comparison does not depend on the order ListAll enumerates
    // in.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
}

// ---------------------------------------------------------------- dialogs

struct ITEM_CASE
{
    DWORD dwId;
    const wchar_t* pszClass;
    DWORD dwStyle;
    const wchar_t* pszTitle;
    short x, y, cx, cy;
};

struct DIALOG_CASE
{
    const char* pszName;
    WORD wId;
    DWORD dwStyle;
    DWORD dwExStyle;
    short x, y, cx, cy;
    const wchar_t* pszTitle;
    WORD wPointSize;
    WORD wWeight;
    BYTE bItalic;
    BYTE bCharSet;
    const wchar_t* pszFace;
    std::vector<ITEM_CASE> items;
};

// An extended template stores control ids as DWORDs, and a static with no id is written as -1,
// which reads back as 0xFFFFFFFF.
const DWORD NO_ID = static_cast<DWORD>(-1);

const DIALOG_CASE g_dialogs[] = {
    {"main dialog", IDD_TOLVANE_DIALOG, 0x90000A41, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, 0, 0, 320, 126, L"", 10, 400, 0,
     0, L"\u65B0\u5B8B\u4F53",
     {
         {IDC_STATUS, CLASS_STATIC, 0x50020000, L"\u8BBE\u5907", 28, 18, 250, 10},
         {IDC_PROGRESS, L"msctls_progress32", 0x50000001, L"", 64, 42, 215, 13},
         {IDC_BTN_UPGRADE, CLASS_BUTTON, 0x5001000B, L"\u5347\u7EA7", 63, 94, 216, 17},
         {IDC_BTN_CLOSE, CLASS_BUTTON, 0x5001000B, L"", 305, 5, 15, 11},
     }},
    {"about box", IDD_ABOUTBOX, 0x80C800C8, 0, 0, 0, 170, 62, L"About Tolvane", 9, 0, 0, 1, L"MS Shell Dlg",
     {
         {NO_ID, CLASS_STATIC, 0x50000003, L"#128", 14, 14, 20, 20},
         {NO_ID, CLASS_STATIC, 0x50020080, L"Tolvane, Version 1.0", 42, 14, 114, 8},
         {IDOK, CLASS_BUTTON, 0x50030001, L"OK", 113, 41, 50, 14},
     }},
};

class DialogTable : public ResourceTest, public testing::WithParamInterface<DIALOG_CASE>
{
};

TEST_P(DialogTable, TemplateHoldsEveryField)
{
    const DIALOG_CASE& expected = GetParam();
    // The dialog id is the resource name, so each case fetches its own template under LANG_PRC.
    std::vector<BYTE> data = Get(RT_DIALOG, MAKEINTRESOURCEW(expected.wId));
    DIALOG_TEMPLATE dlg;
    ASSERT_TRUE(ParseDialogTemplateEx(data, dlg)) << "not a whole extended template";
    // After the last control, at most three bytes of DWORD alignment padding may remain; anything
    // more means the parse stopped early.
    EXPECT_LE(data.size() - dlg.nBytesRead, 3u) << "bytes left after the last control";

    EXPECT_EQ(dlg.dwHelpId, 0u);
    EXPECT_EQ(dlg.dwStyle, expected.dwStyle);
    EXPECT_EQ(dlg.dwExStyle, expected.dwExStyle);
    EXPECT_EQ(dlg.x, expected.x);
    EXPECT_EQ(dlg.y, expected.y);
    EXPECT_EQ(dlg.cx, expected.cx);
    EXPECT_EQ(dlg.cy, expected.cy);
    EXPECT_EQ(dlg.strMenu, L"");
    EXPECT_EQ(dlg.strClass, L"");
    EXPECT_EQ(dlg.strTitle, expected.pszTitle);
    EXPECT_EQ(dlg.wPointSize, expected.wPointSize);
    EXPECT_EQ(dlg.wWeight, expected.wWeight);
    EXPECT_EQ(dlg.bItalic, expected.bItalic);
    EXPECT_EQ(dlg.bCharSet, expected.bCharSet);
    EXPECT_EQ(dlg.strFace, expected.pszFace);

    // A fatal check, because the loop below indexes dlg.items by the expected count.
    ASSERT_EQ(dlg.items.size(), expected.items.size());
    for (size_t i = 0; i < expected.items.size(); i++)
    {
        SCOPED_TRACE("control " + std::to_string(i));
        const DIALOG_ITEM& item = dlg.items[i];
        const ITEM_CASE& want = expected.items[i];
        EXPECT_EQ(item.dwId, want.dwId);
        // Window class names are case-insensitive; the resource compiler writes them in capitals.
        EXPECT_EQ(CompareStringOrdinal(item.strClass.c_str(), -1, want.pszClass, -1, TRUE), CSTR_EQUAL)
            << testing::PrintToString(item.strClass);
        EXPECT_EQ(item.dwStyle, want.dwStyle) << std::hex << item.dwStyle;
        EXPECT_EQ(item.strTitle, want.pszTitle);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_EQ(item.dwExStyle, 0u);
        EXPECT_EQ(item.dwHelpId, 0u);
        EXPECT_EQ(item.wExtraCount, 0);
    }
}

// Returning FALSE for every message leaves all handling to the default dialog procedure, so
// creation runs with no behaviour added by the test.
INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

TEST_F(ResourceTest, MainTemplateBuildsItsControlsInTheDialogManager)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    // The progress control's class is registered by the common controls library; without this call
    // the dialog could not create it.
    InitCommonControlsEx(&icc);
    std::vector<BYTE> data = Get(RT_DIALOG, MAKEINTRESOURCEW(IDD_TOLVANE_DIALOG));
    // In an extended template the style DWORD sits at offset 12, after the version, signature,
    // help id and extended style, so 16 bytes are needed to patch it.
    ASSERT_GE(data.size(), 16u);
    // Built hidden and without taking the foreground: tests running beside this
    // one read their own windows back from the screen.
    DWORD dwStyle = ReadDword(data, 12) & ~(WS_VISIBLE | DS_SETFOREGROUND);
    // Writes the patched style back in place, in the same little-endian order ReadDword read it,
    // before the template is handed to the dialog manager.
    std::memcpy(&data[12], &dwStyle, sizeof(dwStyle));
    HWND hDlg = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(data.data()),
                                           nullptr, QuietDialogProc, 0);
    ASSERT_NE(hDlg, nullptr);

    struct
    {
        int nId;
        const wchar_t* pszClass;
        const wchar_t* pszText;
    } const controls[] = {
        {IDC_STATUS, L"Static", L"\u8BBE\u5907"},
        {IDC_PROGRESS, L"msctls_progress32", L""},
        {IDC_BTN_UPGRADE, L"Button", L"\u5347\u7EA7"},
        {IDC_BTN_CLOSE, L"Button", L""},
    };
    HWND hPrevious = nullptr;
    for (const auto& control : controls)
    {
        SCOPED_TRACE(control.nId);
        // Looked up by id, so a control whose id changed fails here even if its class and text
        // still match.
        HWND hCtrl = GetDlgItem(hDlg, control.nId);
        ASSERT_NE(hCtrl, nullptr);
        wchar_t szText[64] = L"";
        GetClassNameW(hCtrl, szText, 64);
        EXPECT_EQ(CompareStringOrdinal(szText, -1, control.pszClass, -1, TRUE), CSTR_EQUAL)
            << testing::PrintToString(std::wstring(szText));
        GetWindowTextW(hCtrl, szText, 64);
        // Compared through std::wstring so that the buffer's NUL-terminated text is matched in
        // full.
        EXPECT_EQ(std::wstring(szText), control.pszText);
        // Template order is the z-order, and so the tab order.
        EXPECT_EQ(GetWindow(hCtrl, GW_HWNDPREV), hPrevious);
        hPrevious = hCtrl;
    }
    // The main dialog is borderless: it must have no caption, system menu or sizing frame.
    EXPECT_EQ(GetWindowLongW(hDlg, GWL_STYLE) & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME), 0);
    EXPECT_NE(GetWindowLongW(hDlg, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    DestroyWindow(hDlg);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogTable, testing::ValuesIn(g_dialogs),
                         [](const testing::TestParamInfo<DIALOG_CASE>& info)
                         { return info.param.wId == IDD_ABOUTBOX ? std::string("About") : std::string("Main"); });

TEST_F(ResourceTest, EachDialogHasAnEmptyLayout)
{
    // Both dialog ids get the same check; the trace names the id that failed.
    for (WORD wId : {IDD_TOLVANE_DIALOG, IDD_ABOUTBOX})
    {
        SCOPED_TRACE(wId);
        std::vector<BYTE> data = Get(L"AFX_DIALOG_LAYOUT", MAKEINTRESOURCEW(wId));
        // The expected layout resource holds only two zero bytes.
        EXPECT_EQ(data, std::vector<BYTE>({0, 0}));
    }
}

// ---------------------------------------------------------------- strings

TEST_F(ResourceTest, StringBlockHoldsOnlyTheSystemMenuEntry)
{
    // A string block holds 16 strings and is named by id / 16 + 1, so id 101, for example, lies in
    // block 7 at entry 101 % 16 = 5.
    std::vector<BYTE> data = Get(RT_STRING, MAKEINTRESOURCEW(IDS_ABOUTBOX / 16 + 1));
    size_t nPos = 0;
    // Each entry is a WORD length followed by that many UTF-16 units with no terminator; an unused
    // entry is a bare zero length.
    for (int i = 0; i < 16; i++)
    {
        ASSERT_LE(nPos + 2, data.size());
        WORD wLength = ReadWord(data, nPos);
        nPos += 2;
        // Checked before the inner loop so that a length running past the block fails instead of
        // reading out of range.
        ASSERT_LE(nPos + 2 * wLength, data.size());
        std::wstring str;
        for (WORD j = 0; j < wLength; j++, nPos += 2)
        {
            str += static_cast<wchar_t>(ReadWord(data, nPos));
        }
        EXPECT_EQ(str, i == IDS_ABOUTBOX % 16 ? L"About Tolvane(&A)..." : L"") << "entry " << i;
    }
}

// ---------------------------------------------------------------- icon

TEST_F(ResourceTest, IconGroupHoldsThirteenSquareImagesFrom16To256)
{
    std::vector<BYTE> group = Get(RT_GROUP_ICON, MAKEINTRESOURCEW(IDR_MAINFRAME));
    ASSERT_GE(group.size(), 6u);
    // The group directory starts with a reserved zero WORD and the resource type 1 for icons, then
    // the entry count.
    EXPECT_EQ(ReadWord(group, 0), 0);
    EXPECT_EQ(ReadWord(group, 2), 1) << "not an icon group";
    WORD wCount = ReadWord(group, 4);
    ASSERT_EQ(wCount, std::size(ICON_SIZES));
    // A six-byte header plus 14 bytes per entry, so 13 entries make 188 bytes exactly, with
    // nothing following.
    ASSERT_EQ(group.size(), 6u + 14u * wCount);

    for (WORD i = 0; i < wCount; i++)
    {
        const size_t nEntry = 6 + 14 * i;
        const int nSize = ICON_SIZES[i];
        SCOPED_TRACE("icon of " + std::to_string(nSize) + " pixels");
        // A directory entry stores width and height in one byte each, so 256 is written as 0.
        const int nDim = nSize == 256 ? 0 : nSize;
        EXPECT_EQ(group[nEntry], nDim);
        EXPECT_EQ(group[nEntry + 1], nDim);
        // At offset 4 come the planes and, at offset 6, the bit count; every image is one plane of
        // 32 bits per pixel.
        EXPECT_EQ(ReadWord(group, nEntry + 4), 1);
        EXPECT_EQ(ReadWord(group, nEntry + 6), 32);
        DWORD dwBytes = ReadDword(group, nEntry + 8);
        WORD wImageId = ReadWord(group, nEntry + 12);

        std::vector<BYTE> image = Get(RT_ICON, MAKEINTRESOURCEW(wImageId));
        // The byte count in the directory must match the size of the RT_ICON resource it points
        // to.
        ASSERT_EQ(image.size(), dwBytes);
        if (IsPng(image))
        {
            ASSERT_GE(image.size(), 24u);
            // In a PNG the IHDR width and height sit at offsets 16 and 20, right after the
            // signature, the chunk length and the chunk type.
            EXPECT_EQ(ReadBigEndian(image, 16), DWORD(nSize));
            EXPECT_EQ(ReadBigEndian(image, 20), DWORD(nSize));
        }
        else
        {
            ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
            BITMAPINFOHEADER header;
            std::memcpy(&header, image.data(), sizeof(header));
            EXPECT_EQ(header.biWidth, nSize);
            // An icon bitmap header gives twice the real height because the colour rows are
            // followed by the one-bit mask rows; an image of 32 pixels reports 64.
            EXPECT_EQ(header.biHeight, 2 * nSize) << "colour and mask halves";
            EXPECT_EQ(header.biBitCount, 32);
        }
        // The system itself must be able to turn the image into an icon.
        HICON hIcon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                               nSize, nSize, LR_DEFAULTCOLOR);
        EXPECT_NE(hIcon, nullptr);
        if (hIcon)
        {
            ICONINFO info = {};
            // GetIconInfo hands back new copies of the colour and mask bitmaps, which is why both
            // are deleted below along with the icon.
            ASSERT_TRUE(GetIconInfo(hIcon, &info));
            BITMAP bm = {};
            GetObjectW(info.hbmColor, sizeof(bm), &bm);
            EXPECT_EQ(bm.bmWidth, nSize);
            EXPECT_EQ(bm.bmHeight, nSize);
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(hIcon);
        }
    }
}

// ---------------------------------------------------------------- skins

struct PNG_CASE
{
    WORD wId;
    DWORD dwWidth;
    DWORD dwHeight;
};

class PngTable : public ResourceTest, public testing::WithParamInterface<PNG_CASE>
{
};

TEST_P(PngTable, IsWholeRgbaPngOfItsSize)
{
    const PNG_CASE& expected = GetParam();
    std::vector<BYTE> data = Get(RT_RCDATA, MAKEINTRESOURCEW(expected.wId));
    ASSERT_TRUE(IsPng(data));
    // The smallest whole PNG: the 8-byte signature, a 25-byte IHDR chunk (length, type, 13 data
    // bytes, CRC) and a 12-byte IEND chunk.
    ASSERT_GE(data.size(), 8u + 25u + 12u);
    EXPECT_EQ(ReadBigEndian(data, 8), 13u) << "IHDR length";
    EXPECT_EQ(std::string(data.begin() + 12, data.begin() + 16), "IHDR");
    EXPECT_EQ(ReadBigEndian(data, 16), expected.dwWidth);
    EXPECT_EQ(ReadBigEndian(data, 20), expected.dwHeight);
    EXPECT_EQ(data[24], 8) << "bit depth";
    // Colour type 6 with depth 8 means four 8-bit channels per pixel.
    EXPECT_EQ(data[25], 6) << "colour type: RGBA";
    EXPECT_EQ(data[26], 0) << "compression";
    EXPECT_EQ(data[27], 0) << "filter method";
    EXPECT_EQ(data[28], 0) << "interlace";
    // Nothing cut off: the data ends with the empty IEND chunk.
    EXPECT_EQ(ReadBigEndian(data, data.size() - 12), 0u);
    EXPECT_EQ(std::string(data.end() - 8, data.end() - 4), "IEND");
}

INSTANTIATE_TEST_SUITE_P(Skins, PngTable,
                         testing::Values(PNG_CASE{IDR_SKIN_BACKGROUND, 800, 320}, PNG_CASE{IDR_SKIN_CLOSE, 114, 25}),
                         [](const testing::TestParamInfo<PNG_CASE>& info)
                         { return info.param.wId == IDR_SKIN_CLOSE ? std::string("Close") : std::string("Background"); });

// ---------------------------------------------------------------- version

TEST_F(ResourceTest, VersionIs1001WithChineseTranslation)
{
    std::vector<BYTE> data = Get(RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO));
    ASSERT_FALSE(data.empty());
    // Queries may write behind the block: give them a copy with room to spare.
    std::vector<BYTE> copy(data);
    // The added room is zero-filled, and data itself stays unchanged.
    copy.resize(data.size() * 2);

    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT uLength = 0;
    // The root query "\\" returns the fixed VS_FIXEDFILEINFO block.
    ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&pFixed), &uLength));
    ASSERT_EQ(uLength, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(pFixed->dwSignature, 0xFEEF04BDu);
    // The high word of each MS DWORD and each word of the LS DWORD are the four version parts, so
    // 0x00010000 and 0x00000001 read as 1.0.0.1.
    EXPECT_EQ(pFixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(pFixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(pFixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(pFixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(pFixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(pFixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(pFixed->dwFileFlags & pFixed->dwFileFlagsMask, 0u) << "no debug, patched or pre-release flag";

    WORD* pTranslation = nullptr;
    ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pTranslation),
                               &uLength));
    // The Translation value is a list of language and code page WORD pairs; four bytes mean
    // exactly one pair.
    ASSERT_EQ(uLength, 4u) << "exactly one translation";
    EXPECT_EQ(pTranslation[0], LANG_PRC);
    EXPECT_EQ(pTranslation[1], 1200) << "UTF-16 code page";

    const std::map<std::wstring, std::wstring> strings = {
        {L"ProductName", L"Tolvane"},
        {L"ProductVersion", L"1.0.0.1"},
        {L"FileVersion", L"1.0.0.1"},
        {L"OriginalFilename", L"Tolvane.exe"},
        {L"FileDescription", L"\u56FA\u4EF6\u5347\u7EA7\u5DE5\u5177"},
    };
    for (const auto& entry : strings)
    {
        SCOPED_TRACE(testing::PrintToString(entry.first));
        wchar_t* pszValue = nullptr;
        // The key is the language and code page of the one translation in hex, 0804 and 04b0
        // (1200), so the strings must sit under the same pair.
        std::wstring strQuery = L"\\StringFileInfo\\080404b0\\" + entry.first;
        ASSERT_TRUE(VerQueryValueW(copy.data(), strQuery.c_str(), reinterpret_cast<void**>(&pszValue), &uLength));
        EXPECT_EQ(std::wstring(pszValue), entry.second);
    }
}

// ---------------------------------------------------------------- manifest

// The attributes of the first <tag ...> at or after nFrom; empty when there is none.
std::map<std::string, std::string> AttributesOf(const std::string& xml, const std::string& tag, size_t nFrom = 0)
{
    std::map<std::string, std::string> attributes;
    // nFrom lets a caller skip earlier elements with the same tag, as the manifest test does to
    // reach the identity inside dependentAssembly.
    size_t nStart = xml.find("<" + tag, nFrom);
    if (nStart == std::string::npos)
    {
        return attributes;
    }
    size_t nEnd = xml.find('>', nStart);
    // Attribute scanning begins right after "<" and the tag name, and stops at the '>' that closes
    // the opening tag.
    size_t nPos = nStart + 1 + tag.size();
    while (nPos < nEnd)
    {
        // An '=' past the closing '>' belongs to a later element, so the loop ends there.
        size_t nEquals = xml.find('=', nPos);
        if (nEquals == std::string::npos || nEquals > nEnd)
        {
            break;
        }
        size_t nNameStart = xml.find_first_not_of(" \t\r\n", nPos);
        std::string name = xml.substr(nNameStart, nEquals - nNameStart);
        // The value is taken to start right after '=' and to run to the next copy of the same
        // quote character, so both " and ' work; for a="1" the entry is a -> 1.
        char quote = xml[nEquals + 1];
        size_t nClose = xml.find(quote, nEquals + 2);
        attributes[name] = xml.substr(nEquals + 2, nClose - nEquals - 2);
        // Resumes after the closing quote; the next name is found by skipping whitespace from
        // there.
        nPos = nClose + 1;
    }
    return attributes;
}

std::string TextOf(const std::string& xml, const std::string& tag)
{
    size_t nStart = xml.find("<" + tag);
    // The text runs from the '>' of the first opening tag to the first closing tag; either one
    // missing, or the close coming first, gives "".
    size_t nOpenEnd = nStart == std::string::npos ? std::string::npos : xml.find('>', nStart);
    size_t nClose = xml.find("</" + tag + ">");
    if (nOpenEnd == std::string::npos || nClose == std::string::npos || nClose < nOpenEnd)
    {
        return "";
    }
    return xml.substr(nOpenEnd + 1, nClose - nOpenEnd - 1);
}

TEST_F(ResourceTest, ManifestAsksForCommonControls6AsInvokerAndDpiAware)
{
    std::vector<BYTE> data = Get(RT_MANIFEST, MAKEINTRESOURCEW(1), LANG_US);
    std::string xml(data.begin(), data.end());
    // rfind from position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << "no XML declaration first (nor a byte-order mark before it)";
    EXPECT_NE(xml.find("encoding=\"UTF-8\""), std::string::npos);
    EXPECT_NE(xml.find("</assembly>"), std::string::npos);

    // The common controls identity is searched from here on, which skips the manifest's own
    // assemblyIdentity that comes before it.
    size_t nDependency = xml.find("<dependentAssembly");
    ASSERT_NE(nDependency, std::string::npos);
    const std::map<std::string, std::string> identity = {
        {"type", "win32"},
        {"name", "Microsoft.Windows.Common-Controls"},
        {"version", "6.0.0.0"},
        {"processorArchitecture", "amd64"},
        {"publicKeyToken", "6595b64144ccf1df"},
        {"language", "*"},
    };
    // Comparing whole maps also fails on any extra attribute, not only on a wrong value.
    EXPECT_EQ(AttributesOf(xml, "assemblyIdentity", nDependency), identity);

    const std::map<std::string, std::string> level = {{"level", "asInvoker"}, {"uiAccess", "false"}};
    // With no nFrom, this takes the first requestedExecutionLevel in the manifest.
    EXPECT_EQ(AttributesOf(xml, "requestedExecutionLevel"), level);
    EXPECT_EQ(TextOf(xml, "dpiAware"), "true");
}
}
