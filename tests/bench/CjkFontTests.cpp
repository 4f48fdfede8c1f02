// The bench's Wine prefix must render the dialog's Chinese font, not empty boxes.
#include <windows.h>

#include <gtest/gtest.h>

namespace
{
TEST(BenchFont, DialogFaceHasGlyphsForChineseText)
{
    // Each face is tried by its native name and by its Latin name, and every character must map to
    // a glyph in both.
    const wchar_t* faces[] = {L"新宋体", L"NSimSun"};
    for (const wchar_t* pszFace : faces)
    {
        HDC hdc = CreateCompatibleDC(nullptr);
        // A negative height asks GDI for a character height of 13 logical units rather than a cell
        // height.
        HFONT hFont = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, pszFace);
        ASSERT_NE(nullptr, hFont);
        HGDIOBJ hOld = SelectObject(hdc, hFont);

        const wchar_t text[] = L"固件升级成功请插入设备";
        WORD glyphs[ARRAYSIZE(text)] = {};
        // The length leaves out the terminating null. The flag makes each missing glyph come back
        // as 0xFFFF, which the loop below rejects.
        ASSERT_EQ(ARRAYSIZE(text) - 1, GetGlyphIndicesW(hdc, text, ARRAYSIZE(text) - 1, glyphs, GGI_MARK_NONEXISTING_GLYPHS));
        for (size_t i = 0; i + 1 < ARRAYSIZE(text); ++i)
            EXPECT_NE(0xFFFF, glyphs[i]) << "no glyph for character " << i;

        SelectObject(hdc, hOld);
        DeleteObject(hFont);
        DeleteDC(hdc);
    }
}
} // namespace
