/*
 * Saves a screen area as a PNG file for a person to look at. The area is read back through
 * CScreenPixels, each COLORREF is turned into an opaque ARGB value, and EncodePng encodes the
 * result into a file in a screenshots folder beside the executables' folder. An empty capture, a
 * file that can't be created or a short write all return an empty path.
 */
#include "Screenshot.h"

#include "PngWriter.h"
#include "ScreenPixels.h"

namespace
{
// build/screenshots, one folder over from the test executables.
std::wstring ScreenshotFolder()
{
    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path(szPath);
    // Keeps everything up to and including the last separator; with none, npos + 1 is 0 and the
    // path becomes relative.
    path.resize(path.find_last_of(L"\\/") + 1);
    path += L"..\\screenshots";
    ::CreateDirectoryW(path.c_str(), nullptr);
    return path;
}
} // namespace

std::wstring SaveScreenshot(const char* pszName, const RECT& rcScreen)
{
    CScreenPixels pixels(rcScreen);
    // Read zeroes both sizes when either is not positive, so checking the width covers the height
    // too.
    if (pixels.Width() == 0)
        return std::wstring();
    std::vector<uint32_t> argb(static_cast<size_t>(pixels.Width()) * pixels.Height());
    for (int y = 0; y < pixels.Height(); ++y)
    {
        for (int x = 0; x < pixels.Width(); ++x)
        {
            const COLORREF cr = pixels.At(x, y);
            // COLORREF keeps red in its low byte, so the channels are swapped into ARGB order with
            // full alpha.
            argb[static_cast<size_t>(y) * pixels.Width() + x] =
                0xFF000000u | (GetRValue(cr) << 16) | (GetGValue(cr) << 8) | GetBValue(cr);
        }
    }
    const std::vector<BYTE> png = EncodePng(pixels.Width(), pixels.Height(), argb);

    std::wstring path = ScreenshotFolder() + L"\\";
    // Each char is widened on its own, so only ASCII names come out as written.
    for (const char* p = pszName; *p; ++p)
        path += static_cast<wchar_t>(*p);
    path += L".png";
    HANDLE hFile = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return std::wstring();
    DWORD dwWritten = 0;
    const BOOL bWritten = ::WriteFile(hFile, png.data(), static_cast<DWORD>(png.size()), &dwWritten, nullptr);
    ::CloseHandle(hFile);
    return bWritten && dwWritten == png.size() ? path : std::wstring();
}

std::wstring SaveScreenshot(const char* pszName, HWND hWnd)
{
    RECT rc = {};
    ::GetWindowRect(hWnd, &rc);
    return SaveScreenshot(pszName, rc);
}
