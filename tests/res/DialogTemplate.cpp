/*
 * Reads an extended dialog template from raw resource bytes into DIALOG_TEMPLATE and its
 * DIALOG_ITEM list. CTemplateReader keeps a cursor over the bytes, and its failure flag is sticky:
 * once any read runs past the end, that read and every later one return zero-filled values.
 * ParseDialogTemplateEx reads the header, optional font and items in file order, then reports that
 * flag. Items are realigned to four bytes, counted from the start of the data.
 */
#include "DialogTemplate.h"

#include <cstring>

namespace
{
// Reads little-endian fields in order and remembers whether the data ran out.
class CTemplateReader
{
public:
    // Holds a reference to the vector, so the data must outlive the reader.
    explicit CTemplateReader(const std::vector<BYTE>& data) : m_data(data), m_nPos(0), m_bOk(true) {}

    bool IsOk() const { return m_bOk; }
    size_t GetPos() const { return m_nPos; }

    template <typename T> T Read()
    {
        T value = T();
        // Bounds check. For example, with 5 bytes and the cursor at 4, a DWORD read needs 4 + 4 =
        // 8 > 5, so it fails and the cursor stays where it was.
        if (m_nPos + sizeof(T) > m_data.size())
        {
            m_bOk = false;
            return value;
        }
        std::memcpy(&value, &m_data[m_nPos], sizeof(T));
        m_nPos += sizeof(T);
        return value;
    }

    std::wstring ReadString()
    {
        std::wstring str;
        // Reads WORD characters up to a zero terminator. If the data runs out first, the text read
        // so far is returned and IsOk turns false.
        for (WORD ch = Read<WORD>(); m_bOk && ch != 0; ch = Read<WORD>())
        {
            str += static_cast<wchar_t>(ch);
        }
        return str;
    }

    // 0x0000: nothing; 0xFFFF: an ordinal follows; otherwise a string.
    std::wstring ReadNameOrOrdinal()
    {
        // For example, the bytes FFFF 8000 (a second WORD of 128) read as "#128".
        WORD wFirst = Read<WORD>();
        if (wFirst == 0x0000)
        {
            return L"";
        }
        if (wFirst == 0xFFFF)
        {
            return L"#" + std::to_wstring(Read<WORD>());
        }
        // Steps back so that the first WORD becomes the string's first character.
        m_nPos -= sizeof(WORD);
        return ReadString();
    }

    // No bounds check happens here; a position past the end only shows up when the next Read
    // fails.
    void Skip(size_t nBytes) { m_nPos += nBytes; }

    // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
    void AlignToDword() { m_nPos = (m_nPos + 3) & ~static_cast<size_t>(3); }

private:
    const std::vector<BYTE>& m_data;
    size_t m_nPos;
    bool m_bOk;
};

// Every item starts on a DWORD boundary. Its wExtraCount bytes of creation data are skipped rather
// than kept.
DIALOG_ITEM ReadItem(CTemplateReader& reader)
{
    DIALOG_ITEM item;
    reader.AlignToDword();
    item.dwHelpId = reader.Read<DWORD>();
    item.dwExStyle = reader.Read<DWORD>();
    item.dwStyle = reader.Read<DWORD>();
    item.x = reader.Read<short>();
    item.y = reader.Read<short>();
    item.cx = reader.Read<short>();
    item.cy = reader.Read<short>();
    item.dwId = reader.Read<DWORD>();
    item.strClass = reader.ReadNameOrOrdinal();
    item.strTitle = reader.ReadNameOrOrdinal();
    item.wExtraCount = reader.Read<WORD>();
    reader.Skip(item.wExtraCount);
    return item;
}
}

// Version 1 with signature 0xFFFF marks the extended form; any other pair returns false before the
// rest is read.
bool ParseDialogTemplateEx(const std::vector<BYTE>& data, DIALOG_TEMPLATE& dlg)
{
    CTemplateReader reader(data);
    dlg.wVersion = reader.Read<WORD>();
    dlg.wSignature = reader.Read<WORD>();
    if (dlg.wVersion != 1 || dlg.wSignature != 0xFFFF)
    {
        return false;
    }
    dlg.dwHelpId = reader.Read<DWORD>();
    dlg.dwExStyle = reader.Read<DWORD>();
    dlg.dwStyle = reader.Read<DWORD>();
    // Kept only to drive the item loop below.
    WORD wItems = reader.Read<WORD>();
    dlg.x = reader.Read<short>();
    dlg.y = reader.Read<short>();
    dlg.cx = reader.Read<short>();
    dlg.cy = reader.Read<short>();
    dlg.strMenu = reader.ReadNameOrOrdinal();
    dlg.strClass = reader.ReadNameOrOrdinal();
    dlg.strTitle = reader.ReadString();
    // Reset so that templates without DS_SETFONT or DS_SHELLFONT read back zero font fields and an
    // empty face name.
    dlg.wPointSize = 0;
    dlg.wWeight = 0;
    dlg.bItalic = 0;
    dlg.bCharSet = 0;
    dlg.strFace.clear();
    if (dlg.dwStyle & (DS_SETFONT | DS_SHELLFONT))
    {
        dlg.wPointSize = reader.Read<WORD>();
        dlg.wWeight = reader.Read<WORD>();
        dlg.bItalic = reader.Read<BYTE>();
        dlg.bCharSet = reader.Read<BYTE>();
        dlg.strFace = reader.ReadString();
    }
    dlg.items.clear();
    // Stops at the first failed read, so a large item count over truncated data does not append
    // items full of zeros.
    for (WORD i = 0; i < wItems && reader.IsOk(); i++)
    {
        dlg.items.push_back(ReadItem(reader));
    }
    // Recorded even on failure, so a caller can compare it with the resource size.
    dlg.nBytesRead = reader.GetPos();
    return reader.IsOk();
}
