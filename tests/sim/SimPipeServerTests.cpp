// The pipe server by itself: every open a client makes is taken in.
#include "tests/support/RawInterface.h"

#include <gtest/gtest.h>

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
