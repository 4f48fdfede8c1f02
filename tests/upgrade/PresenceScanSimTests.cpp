// The presence scan on the simulated bus: which interfaces count, what each
// scan does to the two links, and that old handles never count.
#include "app/TolvaneDlg.h"
#include "upgrade/DeviceMatch.h"

#include "sim/SimDevice.h"
#include "tests/support/HandleCount.h"
#include "tests/support/RawInterface.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A snapshot of a link's two handles, compared as a pair, so a test can tell whether a scan
// replaced either handle or left both alone.
struct LINK_HANDLES
{
    HANDLE hRead;
    HANDLE hWrite;
    bool operator==(const LINK_HANDLES& other) const { return hRead == other.hRead && hWrite == other.hWrite; }
};

// Copies only the handle values, so the snapshot can still be compared after the link closes or
// reopens them.
LINK_HANDLES HandlesOf(const CHidLink& link)
{
    return {link.m_hRead, link.m_hWrite};
}

class PresenceScan : public testing::Test
{
protected:
    CSimDevice& Plug(const CSimDeviceConfig& config = CSimDeviceConfig())
    {
        // The old device is destroyed before the new one is built, so two simulated devices never
        // exist at once. A bare reset(new ...) would construct the new one while the old one still
        // lives.
        m_pDevice.reset();
        m_pDevice.reset(new CSimDevice(config));
        // EXPECT rather than ASSERT: gtest's ASSERT macros only work in functions returning void,
        // and this one returns a reference. A failed plug is recorded and the test goes on.
        EXPECT_TRUE(m_pDevice->Plug());
        return *m_pDevice;
    }

    // m_dlg is made once per test and keeps its links between scans, which is what lets a test
    // compare a link's handles before and after a scan.
    std::unique_ptr<CSimDevice> m_pDevice;
    CTolvaneDlg m_dlg;
};

TEST(DeviceMatchTable, InterfacesZeroAndOneOfTheDevice)
{
    // Fields in the order vid, pid, interface, col, kind. The two rows differ only in interface
    // number and kind.
    const DEVICE_MATCH expected[] = {{0x1A2C, 0x1525, 0, -1, 1}, {0x1A2C, 0x1525, 1, -1, 2}};
    ASSERT_EQ(2, DEVICE_MATCH_COUNT);
    for (int i = 0; i < DEVICE_MATCH_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].nVid, g_deviceMatchTable[i].nVid);
        EXPECT_EQ(expected[i].nPid, g_deviceMatchTable[i].nPid);
        EXPECT_EQ(expected[i].nMi, g_deviceMatchTable[i].nMi);
        EXPECT_EQ(expected[i].nCol, g_deviceMatchTable[i].nCol);
        EXPECT_EQ(expected[i].nKind, g_deviceMatchTable[i].nKind);
    }
}

TEST_F(PresenceScan, BothInterfacesPresentReopensBothLinksEveryScan)
{
    CSimDeviceConfig config;
    config.wInputLen = 33;
    config.wOutputLen = 129;
    CSimDevice& device = Plug(config);
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        SCOPED_TRACE(nRound);
        // Taken at the start of each round, so the +4 below counts only this round's scan.
        const LONG nOpens0 = device.Opens(0), nOpens1 = device.Opens(1);
        EXPECT_TRUE(m_dlg.ScanForDevice());
        for (CHidLink* pLink : {&m_dlg.m_linkCmd, &m_dlg.m_linkAux})
        {
            EXPECT_TRUE(IsOpenHandle(pLink->m_hRead));
            EXPECT_TRUE(IsOpenHandle(pLink->m_hWrite));
            EXPECT_EQ(33, pLink->m_caps.InputReportByteLength);
            EXPECT_EQ(129, pLink->m_caps.OutputReportByteLength);
        }
        // Each link found its own interface and opened it anew; the earlier pair is gone.
        EXPECT_TRUE(device.WaitOpens(0, nOpens0 + 4, 2000));
        EXPECT_TRUE(device.WaitOpens(1, nOpens1 + 4, 2000));
        EXPECT_TRUE(device.WaitOpenHandles(0, 2, 2000));
        EXPECT_TRUE(device.WaitOpenHandles(1, 2, 2000));
    }
}

// The first scan opens both links on a default device. The second scan runs on a device without
// interface 1.
TEST_F(PresenceScan, OnlyInterfaceZeroReopensTheCommandLinkAlone)
{
    Plug();
    ASSERT_TRUE(m_dlg.ScanForDevice());
    const LINK_HANDLES cmdBefore = HandlesOf(m_dlg.m_linkCmd);
    const LINK_HANDLES auxBefore = HandlesOf(m_dlg.m_linkAux);

    CSimDeviceConfig config;
    config.bInterface1Missing = true;
    config.wInputLen = 17;
    CSimDevice& device = Plug(config);
    EXPECT_FALSE(m_dlg.ScanForDevice());
    EXPECT_FALSE(HandlesOf(m_dlg.m_linkCmd) == cmdBefore);
    EXPECT_TRUE(IsOpenHandle(m_dlg.m_linkCmd.m_hRead));
    EXPECT_TRUE(IsOpenHandle(m_dlg.m_linkCmd.m_hWrite));
    EXPECT_EQ(17, m_dlg.m_linkCmd.m_caps.InputReportByteLength);
    EXPECT_TRUE(device.WaitOpenHandles(0, 2, 2000));
    // The aux link is untouched: same handles, and 65 is the input length the default config gave
    // the first device.
    EXPECT_TRUE(HandlesOf(m_dlg.m_linkAux) == auxBefore);
    EXPECT_EQ(65, m_dlg.m_linkAux.m_caps.InputReportByteLength);
}

TEST_F(PresenceScan, OnlyInterfaceOneReopensTheAuxLinkAlone)
{
    // Interface 1 of the device beside another product's two interfaces.
    CSimDeviceConfig config;
    // The device itself carries another product id. Only the extra interface has the matched id,
    // at interface 1, so only the aux row can match.
    config.wPid = 0x1526;
    CSimExtraInterface extra;
    extra.wPid = 0x1525;
    extra.nMi = 1;
    extra.wInputLen = 9;
    config.extras.push_back(extra);
    Plug(config);
    EXPECT_FALSE(m_dlg.ScanForDevice());
    // nullptr means the link was never opened, unlike the INVALID_HANDLE_VALUE of a refused open
    // further down.
    EXPECT_EQ(nullptr, m_dlg.m_linkCmd.m_hRead);
    EXPECT_EQ(nullptr, m_dlg.m_linkCmd.m_hWrite);
    EXPECT_TRUE(IsOpenHandle(m_dlg.m_linkAux.m_hRead));
    EXPECT_TRUE(IsOpenHandle(m_dlg.m_linkAux.m_hWrite));
    EXPECT_EQ(9, m_dlg.m_linkAux.m_caps.InputReportByteLength);
}

TEST_F(PresenceScan, OtherProductOfTheVendorIsNotTheDevice)
{
    CSimDeviceConfig config;
    config.wPid = 0x1526;
    Plug(config);
    // The vendor matches but the product id does not, so neither link gets a handle.
    EXPECT_FALSE(m_dlg.ScanForDevice());
    EXPECT_EQ(nullptr, m_dlg.m_linkCmd.m_hRead);
    EXPECT_EQ(nullptr, m_dlg.m_linkAux.m_hRead);
}

TEST_F(PresenceScan, OldHandlesDoNotCountOnceTheDeviceLeft)
{
    Plug();
    ASSERT_TRUE(m_dlg.ScanForDevice());
    const LINK_HANDLES cmd = HandlesOf(m_dlg.m_linkCmd);
    const LINK_HANDLES aux = HandlesOf(m_dlg.m_linkAux);

    m_pDevice->Unplug();
    // The scan reports absence even though both old handles stay open and unchanged.
    EXPECT_FALSE(m_dlg.ScanForDevice());
    EXPECT_TRUE(HandlesOf(m_dlg.m_linkCmd) == cmd);
    EXPECT_TRUE(HandlesOf(m_dlg.m_linkAux) == aux);
    EXPECT_TRUE(IsOpenHandle(m_dlg.m_linkCmd.m_hRead));
    EXPECT_TRUE(IsOpenHandle(m_dlg.m_linkAux.m_hWrite));
}

TEST_F(PresenceScan, RestartingDeviceIsAbsentUntilBothInterfacesAreBack)
{
    CSimDeviceConfig config;
    config.dwRestartLeaveMs = 0;
    config.dwRestartReturnMs = 1500;
    CSimDevice& device = Plug(config);
    ASSERT_TRUE(m_dlg.ScanForDevice());

    device.Restart();
    // Waiting until the device is gone makes the failed scan fall inside the 1500 ms absence.
    ASSERT_TRUE(device.WaitPresent(false, 2000));
    EXPECT_FALSE(m_dlg.ScanForDevice());
    ASSERT_TRUE(device.WaitPresent(true, 5000));
    EXPECT_TRUE(m_dlg.ScanForDevice());
    EXPECT_TRUE(device.WaitOpenHandles(0, 2, 2000));
    EXPECT_TRUE(device.WaitOpenHandles(1, 2, 2000));
}

// An interface counts when at least one of its two handles opens.
TEST_F(PresenceScan, OneUsableHandleIsEnough)
{
    struct
    {
        int nInterface;
        SIM_OPEN_REFUSAL nRefusal;
    } const cases[] = {{0, SIM_REFUSE_READ}, {0, SIM_REFUSE_WRITE}, {1, SIM_REFUSE_READ}, {1, SIM_REFUSE_WRITE}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "interface " << c.nInterface << ", refusal " << c.nRefusal);
        CSimDeviceConfig config;
        config.nOpenRefusal[c.nInterface] = c.nRefusal;
        Plug(config);
        // A fresh dialog per case, since m_dlg would keep the links of the previous case.
        CTolvaneDlg dlg;
        EXPECT_TRUE(dlg.ScanForDevice());
        const CHidLink& link = c.nInterface == 0 ? dlg.m_linkCmd : dlg.m_linkAux;
        // Comparing two bools requires that exactly the refused handle is INVALID_HANDLE_VALUE and
        // the other is open.
        EXPECT_EQ(c.nRefusal == SIM_REFUSE_READ, link.m_hRead == INVALID_HANDLE_VALUE);
        EXPECT_EQ(c.nRefusal == SIM_REFUSE_WRITE, link.m_hWrite == INVALID_HANDLE_VALUE);
    }
}

TEST_F(PresenceScan, InterfaceThatRefusesBothOpensIsNotFound)
{
    // Listed ahead of the device, so the command row meets it first.
    CUnopenableInterface unopenable(0);
    ASSERT_TRUE(unopenable.Listed());
    // Confirms the stand-alone interface really refuses a write open before the scan meets it.
    ASSERT_EQ(INVALID_HANDLE_VALUE, CreateFileW(unopenable.Path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                0, nullptr));
    Plug();
    EXPECT_FALSE(m_dlg.ScanForDevice());
    // The command link keeps the two failed opens of the unopenable interface, while the aux link
    // still opens on the device.
    EXPECT_EQ(INVALID_HANDLE_VALUE, m_dlg.m_linkCmd.m_hRead);
    EXPECT_EQ(INVALID_HANDLE_VALUE, m_dlg.m_linkCmd.m_hWrite);
    EXPECT_TRUE(IsOpenHandle(m_dlg.m_linkAux.m_hRead));
    // Interface 0 of the device ends with no open handles.
    EXPECT_TRUE(m_pDevice->WaitOpenHandles(0, 0, 2000)); // the enumeration's short open is gone
}
} // namespace
