// The link without any device: construction, destruction and the early outs.
#include "hid/HidLink.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/HandleCount.h"
#include "tests/support/ReleasedStorage.h"

#include <gtest/gtest.h>

#include <deque>
#include <new>
#include <optional>
#include <string>
#include <thread>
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

// What another thread gets when it tries the mutex without waiting; it lets
// go again. The mutex is recursive, so only another thread can tell that the
// caller still holds it.
DWORD TryFromAnotherThread(HANDLE hMutex)
{
    DWORD dwWait = WAIT_FAILED;
    std::thread taker([&] {
        dwWait = WaitForSingleObject(hMutex, 0);
        if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED)
            ReleaseMutex(hMutex);
    });
    taker.join();
    return dwWait;
}

// A transfer that finds no device returns at once; the next transfer of any
// thread must not wait for the mutex it took.
TEST(HidLinkBasic, TransferWithoutDeviceLeavesItsMutexFree)
{
    struct
    {
        const char* pszName;
        HANDLE CHidLink::*phMutex;
        int (*pfnTransfer)(CHidLink&);
    } const directions[] = {
        {"write", &CHidLink::m_hWriteMutex,
         [](CHidLink& link) {
             const BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             return link.WriteReport(data, sizeof(data));
         }},
        {"read", &CHidLink::m_hReadMutex,
         [](CHidLink& link) {
             BYTE out[8] = {};
             return link.ReadReport(out, sizeof(out));
         }},
    };
    struct
    {
        const char* pszName;
        HANDLE hDevice;
    } const devices[] = {{"never opened", nullptr}, {"last open failed", INVALID_HANDLE_VALUE}};
    for (const auto& d : directions)
    {
        for (const auto& c : devices)
        {
            SCOPED_TRACE(std::string(d.pszName) + ", " + c.pszName);
            CHidLink link;
            link.m_hRead = link.m_hWrite = c.hDevice;
            EXPECT_EQ(0, d.pfnTransfer(link));
            EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), TryFromAnotherThread(link.*d.phMutex));
            link.m_hRead = link.m_hWrite = nullptr;
        }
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

HANDLE MutexOf(const CHidLink& link, int nWhich)
{
    return nWhich == 1 ? link.m_hReadMutex : nWhich == 2 ? link.m_hWriteMutex : link.m_hOpenMutex;
}

// The link destroyed, its storage released, while guards on its mutexes are
// still held (as by a transfer that its destruction ends on another thread):
// each guard still releases its mutex, and the link's mutexes and events
// stay open until the last guard lets go, then close.
TEST(HidLinkGuard, GuardsOutlivingTheLinkReleaseAndTheLastClosesTheLocks)
{
    struct
    {
        const char* pszName;
        std::vector<int> guards; // which mutexes, taken in this order, let go in this order
    } const cases[] = {{"read", {1}}, {"write", {2}}, {"open", {0}}, {"read, then write", {1, 2}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CReleasedStorage storage(sizeof(CHidLink));
        CHidLink* pLink = new (storage.Get()) CHidLink();
        const HANDLE owned[5] = {pLink->m_hReadAbort, pLink->m_hWriteAbort, pLink->m_hOpenMutex, pLink->m_hReadMutex,
                                 pLink->m_hWriteMutex};
        // Handles of the test's own keep the held mutexes to look at once the link's are closed.
        std::vector<HANDLE> watched;
        for (int nWhich : c.guards)
            watched.push_back(DuplicateOf(MutexOf(*pLink, nWhich)));
        const DWORD dwHandles = CountProcessHandles();
        ASSERT_NE(0u, dwHandles);

        std::deque<std::optional<CMutexGuard>> guards(c.guards.size());
        for (size_t i = 0; i < c.guards.size(); ++i)
            guards[i].emplace(pLink, c.guards[i]);
        pLink->~CHidLink();
        storage.Release();
        for (HANDLE h : owned)
            EXPECT_TRUE(IsOpenHandle(h)) << "closed while a guard holds it";
        for (HANDLE h : watched)
            EXPECT_FALSE(IsMutexFree(h));

        for (size_t i = 0; i < guards.size(); ++i)
        {
            guards[i].reset();
            const bool bLast = i + 1 == guards.size();
            // At once, before anything else may make a handle that takes a closed one's value.
            for (HANDLE h : owned)
                EXPECT_EQ(!bLast, IsOpenHandle(h)) << "guard " << i;
            EXPECT_TRUE(IsMutexFree(watched[i])) << "guard " << i << " did not release its mutex";
        }
        EXPECT_EQ(dwHandles - 5, CountProcessHandles());
        EXPECT_EQ(0, storage.Touches()) << "a guard used the destroyed link";
        for (HANDLE h : watched)
            CloseHandle(h);
    }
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
