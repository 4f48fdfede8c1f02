// Enumeration against a controlled device set on the simulated bus: the cases
// Wine's own devices cannot show. Every case also checks that the call left
// no device information set, preparsed data or interface handle behind.
#include "hid/HidEnum.h"

#include "sim/SimDevice.h"
#include "tests/support/ConsoleCapture.h"

#include <initguid.h>
#include <hidclass.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The ids the default simulated device reports, as the assertions below show.
const int DEVICE_VID = 0x1A2C;
const int DEVICE_PID = 0x1525;
// The first trace line expected from any enumeration that fetches the class set.
const wchar_t CLASS_LINE[] = L"got classs: guid={4d1e55b2-f16f-11cf-88cb001111000030}";
// The trace line expected when the second detail call for an interface fails.
const wchar_t DETAIL_FAILED_LINE[] = L"获取接口信息失败";

// The trace line expected for each interface index the enumeration walks, counting from 0.
std::wstring EnumLine(int nIndex)
{
    return L"enum interface: guid={4d1e55b2-f16f-11cf-88cb001111000030} index=" + std::to_wstring(nIndex);
}

// Flattens the result list into a vector, keeping its order.
std::vector<const HID_DEVICE_INFO*> Nodes(const HID_DEVICE_INFO* p)
{
    std::vector<const HID_DEVICE_INFO*> nodes;
    for (; p; p = p->pNext)
        nodes.push_back(p);
    return nodes;
}

// Frees a result list through FreeHidDeviceList when a CList leaves scope, including when an
// ASSERT returns early.
struct CListFree
{
    void operator()(HID_DEVICE_INFO* p) const { FreeHidDeviceList(p); }
};
using CList = std::unique_ptr<HID_DEVICE_INFO, CListFree>;

// A value of -1 for nMi or nCol leaves that part out of the extra interface's path, as the
// bus-order note below shows.
CSimExtraInterface Extra(int nVid, int nPid, int nMi, int nCol)
{
    CSimExtraInterface extra;
    extra.wVid = static_cast<USHORT>(nVid);
    extra.wPid = static_cast<USHORT>(nPid);
    extra.nMi = nMi;
    extra.nCol = nCol;
    return extra;
}

class HidEnumSim : public testing::Test
{
protected:
    // Replacing m_pDevice destroys any earlier device. Counters are reset after plugging, so only
    // the enumeration's own calls are counted.
    void Plug(const CSimDeviceConfig& config)
    {
        m_pDevice.reset(new CSimDevice(config));
        ASSERT_TRUE(m_pDevice->Plug());
        SimResetCounters();
    }

    // Lines are captured right after the call, and the outstanding-resource checks run after every
    // enumeration, not once per test.
    CList Enumerate(int nVid, int nPidCount, const int* pnPids, int nMi, int nCol)
    {
        m_capture.Clear();
        CList list(EnumerateHidInterfaces(nVid, nPidCount, pnPids, nMi, nCol));
        m_lines = m_capture.Lines();
        ExpectNothingOutstanding();
        return list;
    }

    // Pairs each preparsed-data fetch with a free and each set open with a destroy. Handle checks
    // run only while a device object exists.
    void ExpectNothingOutstanding()
    {
        const CSimCounters counters = SimReadCounters();
        EXPECT_EQ(counters.nOpenDeviceInfoSets, 0);
        EXPECT_EQ(counters.nOpenPreparsedData, 0);
        EXPECT_EQ(counters.nCalls[SIM_CALL_GET_PREPARSED_DATA], counters.nCalls[SIM_CALL_FREE_PREPARSED_DATA]);
        if (m_pDevice)
        {
            EXPECT_TRUE(m_pDevice->WaitOpenHandles(0, 0, 2000));
            EXPECT_TRUE(m_pDevice->WaitOpenHandles(1, 0, 2000));
        }
    }

    std::unique_ptr<CSimDevice> m_pDevice;
    CConsoleCapture m_capture;
    std::vector<std::wstring> m_lines;
};

TEST_F(HidEnumSim, NoInterfacePresentGivesNullAfterTheClassLine)
{
    // The device is unplugged and the counters reset again, so the bus is empty. Even so, the set
    // is fetched once and destroyed once.
    Plug(CSimDeviceConfig());
    m_pDevice->Unplug();
    SimResetCounters();
    CList list = Enumerate(DEVICE_VID, 1, &DEVICE_PID, 0, -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(m_lines, std::vector<std::wstring>{CLASS_LINE});
    EXPECT_EQ(SimReadCounters().nCalls[SIM_CALL_GET_CLASS_DEVS], 1);
    EXPECT_EQ(SimReadCounters().nCalls[SIM_CALL_DESTROY_DEVICE_INFO_LIST], 1);
}

TEST_F(HidEnumSim, FilterWithoutVendorOrProductNeverAsksForTheSet)
{
    Plug(CSimDeviceConfig());
    // With vendor 0 and no product list, the call returns null before fetching the set and writes
    // no trace.
    CList list = Enumerate(0, 0, nullptr, -1, -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(m_lines.empty());
    EXPECT_EQ(SimReadCounters().nCalls[SIM_CALL_GET_CLASS_DEVS], 0);
}

TEST_F(HidEnumSim, BothInterfacesPassOneFilterInEnumerationOrder)
{
    CSimDeviceConfig config;
    config.wVersion = 0x0107;
    config.wUsagePage = 0xFF60;
    config.wUsage = 0x0061;
    Plug(config);
    // Both interfaces pass, and the config's version and usage appear on each node. Each interface
    // adds an enum line and an open line; the open line is not the ffffffff value that a refused
    // open prints.
    CList list = Enumerate(DEVICE_VID, 1, &DEVICE_PID, -1, -1);
    const auto nodes = Nodes(list.get());
    ASSERT_EQ(nodes.size(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        const HID_DEVICE_INFO* p = nodes[i];
        EXPECT_EQ(std::wstring(p->pszDevicePath), m_pDevice->DevicePath(i));
        EXPECT_TRUE(IsEqualGUID(p->guidInterfaceClass, GUID_DEVINTERFACE_HID));
        EXPECT_EQ(p->dwFlags, static_cast<DWORD>(SPINT_ACTIVE));
        EXPECT_EQ(p->nVid, DEVICE_VID);
        EXPECT_EQ(p->nPid, DEVICE_PID);
        EXPECT_EQ(p->nMi, i);
        EXPECT_EQ(p->nCol, -1);
        EXPECT_EQ(p->wVersion, 0x0107);
        EXPECT_EQ(p->wUsagePage, 0xFF60);
        EXPECT_EQ(p->wUsage, 0x0061);
    }
    ASSERT_EQ(m_lines.size(), 5u);
    EXPECT_EQ(m_lines[0], CLASS_LINE);
    EXPECT_EQ(m_lines[1], EnumLine(0));
    EXPECT_EQ(m_lines[2].rfind(L"open dev: ", 0), 0u);
    EXPECT_NE(m_lines[2], L"open dev: ffffffff");
    EXPECT_EQ(m_lines[3], EnumLine(1));
    EXPECT_EQ(m_lines[4].rfind(L"open dev: ", 0), 0u);
    const CSimCounters counters = SimReadCounters();
    EXPECT_EQ(counters.nCalls[SIM_CALL_GET_ATTRIBUTES], 2);
    EXPECT_EQ(counters.nCalls[SIM_CALL_GET_CAPS], 2);
}

// Interface and collection numbers against a set with and without those parts.
struct CNumberCase
{
    int nMi;
    int nCol;
    // Indexes into the five-entry bus order, in the order the nodes should appear.
    std::vector<int> passing; // indexes into the bus order
};

class HidEnumSimNumbers : public HidEnumSim, public testing::WithParamInterface<CNumberCase>
{
};

TEST_P(HidEnumSimNumbers, InterfaceAndCollectionNumbers)
{
    // Bus order: mi_00, mi_01, no parts, mi_02&col01, col02 (no interface part).
    CSimDeviceConfig config;
    // Together with the device's own two interfaces, these three extras make the five bus entries.
    config.extras = {Extra(DEVICE_VID, DEVICE_PID, -1, -1), Extra(DEVICE_VID, DEVICE_PID, 2, 1),
                     Extra(DEVICE_VID, DEVICE_PID, -1, 2)};
    Plug(config);
    const std::vector<std::wstring> order = {m_pDevice->DevicePath(0), m_pDevice->DevicePath(1),
                                             m_pDevice->ExtraPath(0), m_pDevice->ExtraPath(1),
                                             m_pDevice->ExtraPath(2)};
    CList list = Enumerate(DEVICE_VID, 1, &DEVICE_PID, GetParam().nMi, GetParam().nCol);
    const auto nodes = Nodes(list.get());
    ASSERT_EQ(nodes.size(), GetParam().passing.size());
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(std::wstring(nodes[i]->pszDevicePath), order[GetParam().passing[i]]);
    // Every present interface is walked and its detail fetched, whatever passes.
    int nEnumLines = 0;
    for (const std::wstring& line : m_lines)
        nEnumLines += line.rfind(L"enum interface: ", 0) == 0;
    EXPECT_EQ(nEnumLines, 5);
    // Ten detail calls means two per interface for all five, whatever the filter passes.
    EXPECT_EQ(SimReadCounters().nCalls[SIM_CALL_GET_INTERFACE_DETAIL], 10);
    // Attributes are fetched only for nodes that pass, so filtering happens before any open.
    EXPECT_EQ(SimReadCounters().nCalls[SIM_CALL_GET_ATTRIBUTES], static_cast<LONG>(nodes.size()));
}

// -1 matches anything, including a path without that part, while -2 matches nothing. nCol 0
// matches nothing, and {0,0} fails because mi_00 has no collection part. {2,1} matches only the
// mi_02&col01 entry at index 3.
INSTANTIATE_TEST_SUITE_P(Filters, HidEnumSimNumbers,
                         testing::Values(CNumberCase{-1, -1, {0, 1, 2, 3, 4}}, CNumberCase{0, -1, {0}},
                                         CNumberCase{1, -1, {1}}, CNumberCase{2, -1, {3}},
                                         CNumberCase{-2, -1, {}}, CNumberCase{-1, 1, {3}},
                                         CNumberCase{-1, 2, {4}}, CNumberCase{-1, 0, {}},
                                         CNumberCase{-1, -2, {}}, CNumberCase{0, 0, {}},
                                         CNumberCase{2, 1, {3}}));

TEST_F(HidEnumSim, ProductListOfThreeAndTheVendor)
{
    // Bus order: 1525 mi_00, 1525 mi_01, 1526, 1527, 1600, other vendor's 1525.
    CSimDeviceConfig config;
    config.extras = {Extra(DEVICE_VID, 0x1526, 0, -1), Extra(DEVICE_VID, 0x1527, 0, -1), Extra(DEVICE_VID, 0x1600, 0, -1),
                     Extra(0x046D, DEVICE_PID, 0, -1)};
    Plug(config);
    // The list is out of bus order, yet the nodes come back in bus order: 1525, 1525, 1527, 1600.
    // Product 1526 is not listed and does not appear.
    const int anPids[] = {0x1600, DEVICE_PID, 0x1527};
    CList list = Enumerate(DEVICE_VID, 3, anPids, -1, -1);
    const auto nodes = Nodes(list.get());
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0]->nPid, DEVICE_PID);
    EXPECT_EQ(nodes[1]->nPid, DEVICE_PID);
    EXPECT_EQ(nodes[2]->nPid, 0x1527);
    EXPECT_EQ(nodes[3]->nPid, 0x1600);
    for (const HID_DEVICE_INFO* p : nodes)
        EXPECT_EQ(p->nVid, DEVICE_VID);

    // Any vendor (0 or less): the other vendor's interface of a listed product joins.
    for (int nAnyVid : {-1, 0})
    {
        SCOPED_TRACE(nAnyVid);
        CList any = Enumerate(nAnyVid, 3, anPids, -1, -1);
        const auto anyNodes = Nodes(any.get());
        ASSERT_EQ(anyNodes.size(), 5u);
        // A vendor of -1 or 0 lets the 046D interface with product 1525 join as the fifth node,
        // last in bus order.
        EXPECT_EQ(anyNodes[4]->nVid, 0x046D);
    }
    // The first two entries only: 1527 drops out.
    CList two = Enumerate(DEVICE_VID, 2, anPids, -1, -1);
    EXPECT_EQ(Nodes(two.get()).size(), 3u);
}

class HidEnumSimRefusal : public HidEnumSim, public testing::WithParamInterface<SIM_OPEN_REFUSAL>
{
};

TEST_P(HidEnumSimRefusal, InterfaceThatCannotOpenReadWriteIsListedWithZeros)
{
    CSimDeviceConfig config;
    // Whether read or write is refused, interface 0 is still listed, with zero version and usage.
    // Attributes are fetched once, for interface 1 only.
    config.nOpenRefusal[0] = GetParam();
    Plug(config);
    CList list = Enumerate(DEVICE_VID, 1, &DEVICE_PID, -1, -1);
    const auto nodes = Nodes(list.get());
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->nMi, 0);
    EXPECT_EQ(nodes[0]->wVersion, 0);
    EXPECT_EQ(nodes[0]->wUsagePage, 0);
    EXPECT_EQ(nodes[0]->wUsage, 0);
    EXPECT_EQ(nodes[1]->wVersion, 0x0100);
    EXPECT_EQ(nodes[1]->wUsagePage, 0xFF00);
    ASSERT_EQ(m_lines.size(), 5u);
    // A refused open prints ffffffff on interface 0's open line.
    EXPECT_EQ(m_lines[2], L"open dev: ffffffff");
    EXPECT_NE(m_lines[4], L"open dev: ffffffff");
    EXPECT_EQ(SimReadCounters().nCalls[SIM_CALL_GET_ATTRIBUTES], 1);
}

INSTANTIATE_TEST_SUITE_P(Refusals, HidEnumSimRefusal, testing::Values(SIM_REFUSE_READ, SIM_REFUSE_WRITE));

// A failed capability query still frees the preparsed data, and the interface
// is listed with usage page and usage 0 (whatever the failed query left).
TEST_F(HidEnumSim, FailedCapsQueryListsTheInterfaceWithZeroUsage)
{
    CSimDeviceConfig config;
    config.wVersion = 0x0107;
    config.bCapsFail[0] = true;
    Plug(config);
    CList list = Enumerate(DEVICE_VID, 1, &DEVICE_PID, -1, -1);
    const auto nodes = Nodes(list.get());
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->nMi, 0);
    // The version comes from attributes, so it survives the failed caps query. Preparsed data is
    // freed once per interface, twice in all.
    EXPECT_EQ(nodes[0]->wVersion, 0x0107);
    EXPECT_EQ(nodes[0]->wUsagePage, 0);
    EXPECT_EQ(nodes[0]->wUsage, 0);
    EXPECT_EQ(nodes[1]->wUsagePage, 0xFF00);
    EXPECT_EQ(nodes[1]->wUsage, 0x0001);
    const CSimCounters counters = SimReadCounters();
    EXPECT_EQ(counters.nCalls[SIM_CALL_GET_CAPS], 2);
    EXPECT_EQ(counters.nCalls[SIM_CALL_FREE_PREPARSED_DATA], 2);
}

TEST_F(HidEnumSim, DetailSizeZeroIsSkippedSilently)
{
    CSimDeviceConfig config;
    // A detail size of zero drops interface 0 without a trace line. That gives four lines and
    // three detail calls: 1 for interface 0 plus 2 for interface 1.
    config.nDetailMode[0] = SIM_DETAIL_SIZE_ZERO;
    Plug(config);
    CList list = Enumerate(DEVICE_VID, 1, &DEVICE_PID, -1, -1);
    const auto nodes = Nodes(list.get());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->nMi, 1);
    ASSERT_EQ(m_lines.size(), 4u);
    EXPECT_EQ(m_lines[1], EnumLine(0));
    EXPECT_EQ(m_lines[2], EnumLine(1));
    EXPECT_EQ(SimReadCounters().nCalls[SIM_CALL_GET_INTERFACE_DETAIL], 3);
}

TEST_F(HidEnumSim, SecondDetailCallFailingSkipsWithATraceLine)
{
    CSimDeviceConfig config;
    // Interface 1 is skipped with DETAIL_FAILED_LINE after its enum line. That gives five lines
    // and four detail calls, two per interface.
    config.nDetailMode[1] = SIM_DETAIL_SECOND_FAILS;
    Plug(config);
    CList list = Enumerate(DEVICE_VID, 1, &DEVICE_PID, -1, -1);
    const auto nodes = Nodes(list.get());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->nMi, 0);
    ASSERT_EQ(m_lines.size(), 5u);
    EXPECT_EQ(m_lines[3], EnumLine(1));
    EXPECT_EQ(m_lines[4], DETAIL_FAILED_LINE);
    EXPECT_EQ(SimReadCounters().nCalls[SIM_CALL_GET_INTERFACE_DETAIL], 4);
}

TEST_F(HidEnumSim, MissingInterface1AndRestartAreSeenAfresh)
{
    CSimDeviceConfig config;
    config.bInterface1Missing = true;
    config.dwRestartLeaveMs = 0;
    config.dwRestartReturnMs = 200;
    Plug(config);
    const int nPid = DEVICE_PID;
    // With interface 1 missing, mi 1 finds nothing while mi 0 finds one node.
    EXPECT_EQ(Enumerate(DEVICE_VID, 1, &nPid, 1, -1), nullptr);
    CList list = Enumerate(DEVICE_VID, 1, &nPid, 0, -1);
    ASSERT_EQ(Nodes(list.get()).size(), 1u);

    // After the restart the device leaves at once and returns after 200 ms. Enumeration finds
    // nothing while it is away, and then finds interface 0 again under the same path.
    m_pDevice->Restart();
    ASSERT_TRUE(m_pDevice->WaitPresent(false, 2000));
    EXPECT_EQ(Enumerate(DEVICE_VID, 1, &nPid, 0, -1), nullptr);
    ASSERT_TRUE(m_pDevice->WaitPresent(true, 2000));
    CList again = Enumerate(DEVICE_VID, 1, &nPid, 0, -1);
    ASSERT_EQ(Nodes(again.get()).size(), 1u);
    EXPECT_STREQ(again->pszDevicePath, list->pszDevicePath);
}
} // namespace
