// Enumeration against Wine's own HID devices (a virtual mouse and keyboard).
#include "hid/HidEnum.h"

#include <initguid.h>
#include <hidclass.h>
#include "hid/HidPath.h"
#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The vendor id that every listed Wine interface must report, as asserted below.
const int WINE_VID = 0x845E;
// A vendor absent from Wine's device set, used to check that filters find nothing.
const int DEVICE_VID = 0x1A2C;
const wchar_t CLASS_LINE[] = L"got classs: guid={4d1e55b2-f16f-11cf-88cb001111000030}";

int CountNodes(const HID_DEVICE_INFO* p)
{
    int n = 0;
    for (; p; p = p->pNext)
        ++n;
    return n;
}

class HidEnumWine : public testing::Test
{
protected:
    // Wine's virtual HID devices can appear a few seconds after a prefix starts.
    static void SetUpTestSuite()
    {
        // Polls up to 300 times, 100 ms apart (about 30 seconds), for at least two Wine
        // interfaces. If none appear it returns without failing, and the tests fail on their own
        // checks.
        for (int i = 0; i < 300; ++i)
        {
            HID_DEVICE_INFO* pList = EnumerateHidInterfaces(WINE_VID, 0, nullptr, -1, -1);
            const int n = CountNodes(pList);
            FreeHidDeviceList(pList);
            if (n >= 2)
                return;
            Sleep(100);
        }
    }
};

struct CReported
{
    // Each field stays 0 when the step that fills it fails.
    USHORT wVersion = 0, wUsagePage = 0, wUsage = 0;
};

// What the platform's own hid.dll says about an interface.
CReported QueryPlatform(const wchar_t* pszPath)
{
    CReported r;
    // Opens with no read or write access. Each query below fills only its own fields and leaves
    // the others at 0 when it fails.
    HANDLE h = CreateFileW(pszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return r;
    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof(attributes);
    if (HidD_GetAttributes(h, &attributes))
        r.wVersion = attributes.VersionNumber;
    PHIDP_PREPARSED_DATA pData = nullptr;
    if (HidD_GetPreparsedData(h, &pData))
    {
        HIDP_CAPS caps = {};
        if (HidP_GetCaps(pData, &caps) == HIDP_STATUS_SUCCESS)
        {
            r.wUsagePage = caps.UsagePage;
            r.wUsage = caps.Usage;
        }
        HidD_FreePreparsedData(pData);
    }
    CloseHandle(h);
    return r;
}

TEST_F(HidEnumWine, ListsWineDevicesWithWhatHidReports)
{
    CConsoleCapture capture;
    HID_DEVICE_INFO* pList = EnumerateHidInterfaces(WINE_VID, 0, nullptr, -1, -1);
    ASSERT_GE(CountNodes(pList), 2);

    int nOpenLines = 0;
    for (const std::wstring& line : capture.Lines())
        nOpenLines += line.rfind(L"open dev: ", 0) == 0;
    // Each listed node produces exactly one open line.
    EXPECT_EQ(CountNodes(pList), nOpenLines);
    EXPECT_EQ(CLASS_LINE, capture.Lines().front());

    for (HID_DEVICE_INFO* p = pList; p; p = p->pNext)
    {
        SCOPED_TRACE(testing::Message() << "path " << std::string(p->pszDevicePath, p->pszDevicePath + wcslen(p->pszDevicePath)));
        int nVid, nPid, nMi, nCol, nRev;
        // ParseHidDevicePath returns 1 on success, and each number stored in the node must match
        // the one parsed from its path.
        ASSERT_EQ(1, ParseHidDevicePath(p->pszDevicePath, &nVid, &nPid, &nMi, &nCol, &nRev));
        EXPECT_EQ(WINE_VID, p->nVid);
        EXPECT_EQ(nVid, p->nVid);
        EXPECT_EQ(nPid, p->nPid);
        EXPECT_EQ(nMi, p->nMi);
        EXPECT_EQ(nCol, p->nCol);
        EXPECT_TRUE(IsEqualGUID(p->guidInterfaceClass, GUID_DEVINTERFACE_HID));

        const CReported reported = QueryPlatform(p->pszDevicePath);
        EXPECT_EQ(reported.wVersion, p->wVersion);
        EXPECT_EQ(reported.wUsagePage, p->wUsagePage);
        EXPECT_EQ(reported.wUsage, p->wUsage);
        // Every Wine interface must report a non-zero usage page.
        EXPECT_NE(0, p->wUsagePage);
    }
    FreeHidDeviceList(pList);
}

TEST_F(HidEnumWine, ProductListSelectsOneDevice)
{
    HID_DEVICE_INFO* pAll = EnumerateHidInterfaces(WINE_VID, 0, nullptr, -1, -1);
    ASSERT_NE(nullptr, pAll);
    const int nPid = pAll->nPid;
    // Counts the interfaces sharing the first node's product, which the product-list query must
    // match exactly.
    const int nExpected = [&] {
        int n = 0;
        for (HID_DEVICE_INFO* p = pAll; p; p = p->pNext)
            n += p->nPid == nPid;
        return n;
    }();
    FreeHidDeviceList(pAll);

    const int anPids[] = {0x7777, nPid};
    // Vendor -1 means any vendor. 0x7777 adds nothing here, so the count rests on the listed
    // product alone.
    HID_DEVICE_INFO* pList = EnumerateHidInterfaces(-1, 2, anPids, -1, -1);
    EXPECT_EQ(nExpected, CountNodes(pList));
    for (HID_DEVICE_INFO* p = pList; p; p = p->pNext)
        EXPECT_EQ(nPid, p->nPid);
    FreeHidDeviceList(pList);
}

TEST_F(HidEnumWine, TraceNamesEveryIndex)
{
    CConsoleCapture capture;
    // mi -2 matches nothing, yet the trace still names every index from 0 upward. Two interfaces
    // give at least three lines.
    HID_DEVICE_INFO* pList = EnumerateHidInterfaces(WINE_VID, 0, nullptr, -2, -1);
    EXPECT_EQ(nullptr, pList);
    const auto lines = capture.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(CLASS_LINE, lines[0]);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(L"enum interface: guid={4d1e55b2-f16f-11cf-88cb001111000030} index=" + std::to_wstring(i - 1), lines[i]);
}

// The same filters find Wine's vendor: only the vendor makes the difference.
TEST_F(HidEnumWine, DeviceVendorIsAbsent)
{
    HID_DEVICE_INFO* pWine = EnumerateHidInterfaces(WINE_VID, 0, nullptr, -1, -1);
    ASSERT_NE(nullptr, pWine);
    const int nWinePid = pWine->nPid;
    const int nWineMi = pWine->nMi;
    FreeHidDeviceList(pWine);

    struct
    {
        int nVid, nPid, nMi;
        bool bFound;
    } const cases[] = {
        {DEVICE_VID, 0x1525, 0, false}, {DEVICE_VID, 0, -1, false},
        {WINE_VID, nWinePid, nWineMi, true}, {WINE_VID, 0, -1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.nVid << ":" << c.nPid << " mi " << c.nMi);
        // A count of 0 is passed when nPid is 0, meaning any product. Only DEVICE_VID's cases come
        // back empty.
        HID_DEVICE_INFO* pList = EnumerateHidInterfaces(c.nVid, c.nPid != 0 ? 1 : 0, &c.nPid, c.nMi, -1);
        EXPECT_EQ(c.bFound, pList != nullptr);
        FreeHidDeviceList(pList);
    }
}

TEST_F(HidEnumWine, FilterWithoutVendorOrProductEnumeratesNothing)
{
    const int nPid = 0x0001;
    struct
    {
        int nVid, nCount;
        const int* pnPids;
    } const cases[] = {{0, 0, nullptr}, {0, 1, nullptr}, {-5, 0, &nPid}, {0, -3, &nPid}};
    for (const auto& c : cases)
    {
        CConsoleCapture capture;
        EXPECT_EQ(nullptr, EnumerateHidInterfaces(c.nVid, c.nCount, c.pnPids, -1, -1));
        EXPECT_TRUE(capture.Lines().empty());
    }
}

TEST_F(HidEnumWine, NegativeCountMeansAnyProduct)
{
    const int anPids[] = {0x7777};
    // A negative count ignores the list, so the absent 0x7777 does not limit the result.
    HID_DEVICE_INFO* pList = EnumerateHidInterfaces(WINE_VID, -3, anPids, -1, -1);
    EXPECT_GE(CountNodes(pList), 2);
    FreeHidDeviceList(pList);
}

TEST(HidEnumDetail, NullInterfaceDataGivesNull)
{
    // Null interface data gives null without using the set handle.
    EXPECT_EQ(nullptr, GetInterfaceDetail(INVALID_HANDLE_VALUE, nullptr));
}
} // namespace
