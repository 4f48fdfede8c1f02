// The pipe server by itself: every open a client makes is taken in.
#include "tests/support/RawInterface.h"

#include "SimTestUtil.h"
#include "sim/SimDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Busy for a while shorter than any sleep: the opens spread over the time the
// server takes to serve one.
void Spin(LONGLONG llMicroseconds)
{
    LARGE_INTEGER freq, start, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    do
        QueryPerformanceCounter(&now);
    while ((now.QuadPart - start.QuadPart) * 1000000 / freq.QuadPart < llMicroseconds);
}

// Holds the server's thread in its report call until let go, as a device
// process that gets no processor for a while.
class CHeldSink : public ISimReportSink
{
public:
    CHeldSink()
        : m_hEntered(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_hRelease(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~CHeldSink()
    {
        CloseHandle(m_hRelease);
        CloseHandle(m_hEntered);
    }
    CHeldSink(const CHeldSink&) = delete;
    CHeldSink& operator=(const CHeldSink&) = delete;

    bool WaitHeld() const { return WaitForSingleObject(m_hEntered, 5000) == WAIT_OBJECT_0; }
    void Release() { SetEvent(m_hRelease); }

private:
    void OnReport(const BYTE*, DWORD) override
    {
        SetEvent(m_hEntered);
        WaitForSingleObject(m_hRelease, INFINITE);
    }

    HANDLE m_hEntered;
    HANDLE m_hRelease;
};

HANDLE OpenInterface(const std::wstring& strPath)
{
    return CreateFileW(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// A server on a pipe of this process's own whose thread a first client's
// report holds in the sink, as a device process that gets no processor. Its
// end lets the thread go before the stop waits for it.
class CHeldServer
{
public:
    explicit CHeldServer(const wchar_t* pszName)
        : m_strPath(L"\\\\.\\pipe\\tolvane-" + std::wstring(pszName) + L"-" + std::to_wstring(GetCurrentProcessId())),
          m_server(m_strPath, SIM_REFUSE_NONE, 0, &m_sink)
    {
    }
    ~CHeldServer()
    {
        m_sink.Release();
        m_server.Stop();
        if (m_hWriter != INVALID_HANDLE_VALUE)
            CloseHandle(m_hWriter);
    }
    CHeldServer(const CHeldServer&) = delete;
    CHeldServer& operator=(const CHeldServer&) = delete;

    // Starts the server and holds its thread: false when any step failed.
    bool Hold()
    {
        if (!m_server.Start())
            return false;
        m_hWriter = CreateFileW(m_strPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        const BYTE report[1] = {0};
        DWORD cbWritten = 0;
        return m_hWriter != INVALID_HANDLE_VALUE && WriteFile(m_hWriter, report, sizeof(report), &cbWritten, nullptr) &&
               m_sink.WaitHeld();
    }
    void Release() { m_sink.Release(); }

    const std::wstring& Path() const { return m_strPath; }
    CSimPipeServer& Server() { return m_server; }

private:
    std::wstring m_strPath;
    CHeldSink m_sink;
    CSimPipeServer m_server;
    HANDLE m_hWriter = INVALID_HANDLE_VALUE;
};

// A device process short of the processor still takes every open the tool
// makes meanwhile: the tool's wait steps open an interface about 400 times a
// second, and a busy open would read as a device that left.
TEST(SimPipeServer, OpensGoOnWhileTheServersThreadIsHeld)
{
    const int OPENS = 800; // two seconds of the tool's wait steps
    CHeldServer held(L"heldtest");
    ASSERT_TRUE(held.Hold());

    int nOpened = 0;
    DWORD dwError = ERROR_SUCCESS;
    for (; nOpened < OPENS; ++nOpened)
    {
        HANDLE h = OpenInterface(held.Path());
        if (h == INVALID_HANDLE_VALUE)
        {
            dwError = GetLastError();
            break;
        }
        CloseHandle(h);
    }
    held.Release();
    EXPECT_EQ(OPENS, nOpened) << "open failed with error " << dwError;
    // Once it runs again the server counts each of them, the writer's first.
    EXPECT_TRUE(held.Server().OpenCount().WaitOpens(1 + nOpened, 5000)) << held.Server().OpenCount().Opens();
}

// A handle opened on a device gets every input report that comes after its
// open. The tool opens its read handle, then asks, and the device answers at
// once: an answer queued while the server's thread had not yet taken in that
// open must still reach it, not only the handles from before.
TEST(SimPipeServer, AReportQueuedAfterAnOpenReachesTheNewClient)
{
    CHeldServer held(L"lateopen");
    ASSERT_TRUE(held.Hold());
    HANDLE hReader = OpenInterface(held.Path());
    const DWORD dwOpenError = GetLastError();
    const std::vector<BYTE> answer = {0, 0x5A, 0xA5};
    held.Server().SendReport(answer.data(), static_cast<DWORD>(answer.size()));
    held.Release();
    ASSERT_NE(INVALID_HANDLE_VALUE, hReader) << "open failed with error " << dwOpenError;

    std::vector<BYTE> received;
    DWORD dwError = ERROR_SUCCESS;
    EXPECT_EQ(3, simtest::ReadReport(hReader, &received, 64, 5000, &dwError)) << "error " << dwError;
    EXPECT_EQ(answer, received);
    CloseHandle(hReader);
}

// Opens that land while the server is still taking in the one before: none
// may be left unserved. Three at a time, so that over the rounds they fall on
// every point of the server's turn through its listening instances.
TEST(SimPipeServer, OpensInQuickSuccessionAreAllTakenIn)
{
    const int THREADS = 3;
    const int ROUNDS = 300;
    CRawInterface raw(L"burst");
    ASSERT_TRUE(raw.Start());
    std::mt19937 random(12345);
    for (int nRound = 0; nRound < ROUNDS; ++nRound)
    {
        HANDLE hGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::vector<HANDLE> handles(THREADS, INVALID_HANDLE_VALUE);
        std::vector<std::thread> threads;
        for (int i = 0; i < THREADS; ++i)
        {
            const LONGLONG llDelay = static_cast<LONGLONG>(random() % 400);
            threads.emplace_back([&, i, llDelay] {
                WaitForSingleObject(hGo, INFINITE);
                Spin(llDelay);
                handles[i] = CreateFileW(raw.Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OVERLAPPED, nullptr);
            });
        }
        SetEvent(hGo);
        for (std::thread& thread : threads)
            thread.join();
        CloseHandle(hGo);
        for (HANDLE h : handles)
            ASSERT_NE(INVALID_HANDLE_VALUE, h) << "round " << nRound;
        const bool bAllIn = raw.WaitConnections(THREADS);
        for (HANDLE h : handles)
            CloseHandle(h);
        ASSERT_TRUE(bAllIn) << "round " << nRound;
        ASSERT_TRUE(raw.WaitConnections(0)) << "round " << nRound;
    }
}
} // namespace
