// The link without any device: construction, destruction and the early outs.
#include "hid/HidLink.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/HandleCount.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
bool IsZero(const HIDP_CAPS& caps)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(&caps);
    for (size_t i = 0; i < sizeof(caps); ++i)
        if (p[i] != 0)
            return false;
    return true;
}

TEST(HidLinkBasic, NewLinkHoldsNoDevice)
{
    CHidLink link;
    EXPECT_EQ(nullptr, link.m_hRead);
    EXPECT_EQ(nullptr, link.m_hWrite);
    EXPECT_TRUE(IsZero(link.m_caps));
    for (HANDLE h : {link.m_hOpenMutex, link.m_hReadMutex, link.m_hWriteMutex, link.m_hReadAbort, link.m_hWriteAbort})
        EXPECT_TRUE(IsOpenHandle(h));
    // Abort events start unsignalled and reset themselves.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(link.m_hReadAbort, 0));
    SetEvent(link.m_hReadAbort);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(link.m_hReadAbort, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(link.m_hReadAbort, 0));
}

TEST(HidLinkBasic, DestructionOfUnopenedLinkClosesOnlyItsOwnObjects)
{
    const DWORD dwBefore = CountProcessHandles();
    ASSERT_NE(0u, dwBefore);
    HANDLE owned[5];
    {
        CHidLink link;
        const HANDLE handles[5] = {link.m_hOpenMutex, link.m_hReadMutex, link.m_hWriteMutex, link.m_hReadAbort,
                                   link.m_hWriteAbort};
        std::copy(handles, handles + 5, owned);
    }
    for (HANDLE h : owned)
        EXPECT_FALSE(IsOpenHandle(h));
    EXPECT_EQ(dwBefore, CountProcessHandles());
}

TEST(HidLinkBasic, TransfersWithoutDevice)
{
    struct
    {
        const char* pszName;
        HANDLE hDevice;
    } const cases[] = {{"never opened", nullptr}, {"last open failed", INVALID_HANDLE_VALUE}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CHidLink link;
        link.m_hRead = c.hDevice;
        link.m_hWrite = c.hDevice;
        const BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(0, link.WriteReport(data, sizeof(data)));
        std::vector<BYTE> out(8, 0xCC);
        EXPECT_EQ(0, link.ReadReport(out.data(), 8));
        EXPECT_EQ(std::vector<BYTE>(8, 0), out);
        link.m_hRead = link.m_hWrite = nullptr;
    }
}

TEST(HidLinkBasic, ZeroLengthMovesNothingAndLeavesOutAlone)
{
    CHidLink link;
    BYTE out[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    EXPECT_EQ(0, link.ReadReport(out, 0));
    EXPECT_EQ(0xAA, out[0]);
    EXPECT_EQ(0xDD, out[3]);
    EXPECT_EQ(0, link.WriteReport(out, 0));
}

TEST(HidLinkBasic, OpenWithNullPathChangesNothing)
{
    CConsoleCapture capture;
    CHidLink link;
    link.m_caps.InputReportByteLength = 65;
    EXPECT_EQ(0, link.Open(nullptr));
    EXPECT_EQ(nullptr, link.m_hRead);
    EXPECT_EQ(nullptr, link.m_hWrite);
    EXPECT_EQ(65, link.m_caps.InputReportByteLength);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(HidLinkBasic, OpenOfMissingPathLeavesInvalidHandles)
{
    CConsoleCapture capture;
    CHidLink link;
    link.m_caps.OutputReportByteLength = 17;
    EXPECT_EQ(0, link.Open(L"\\\\.\\pipe\\no-such-device\\hid#vid_1a2c&pid_1525&mi_00#0"));
    EXPECT_EQ(INVALID_HANDLE_VALUE, link.m_hWrite);
    EXPECT_EQ(INVALID_HANDLE_VALUE, link.m_hRead);
    EXPECT_EQ(17, link.m_caps.OutputReportByteLength);
    const std::vector<std::wstring> expected = {L"open dev: ffffffff", L"open dev: ffffffff"};
    EXPECT_EQ(expected, capture.Lines());
}

TEST(HidLinkBasic, CapsQueryNeedsAPath)
{
    HIDP_CAPS caps = {};
    caps.Usage = 7;
    EXPECT_EQ(0, QueryHidCaps(nullptr, &caps));
    EXPECT_EQ(0, QueryHidCaps(L"\\\\.\\pipe\\no-such-device", &caps));
    EXPECT_EQ(7, caps.Usage);
}

TEST(HidLinkBasic, MissingLocksDoNotStopTheLink)
{
    CHidLink link;
    for (HANDLE* ph : {&link.m_hOpenMutex, &link.m_hReadMutex, &link.m_hWriteMutex, &link.m_hReadAbort, &link.m_hWriteAbort})
    {
        CloseHandle(*ph);
        *ph = nullptr;
    }
    BYTE out[2] = {9, 9};
    EXPECT_EQ(0, link.ReadReport(out, 2));
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(0, link.FindAndOpen(0x1A2C, 0, nullptr, 0, -1));
}
} // namespace
