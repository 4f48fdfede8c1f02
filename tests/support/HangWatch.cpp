/*
 * Ends the whole test process when one test runs past a time limit, first printing that test's
 * name and its last CHangWatch note to stderr. A gtest listener records each test's name under a
 * mutex and its start tick in an atomic. A detached thread wakes once a second and compares that
 * tick against the limit; a tick of 0 means no test is running, so time between tests never
 * counts. Install must run before RUN_ALL_TESTS so the listener sees every test start.
 */
#include "HangWatch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
const DWORD DEFAULT_LIMIT_SECONDS = 240;

DWORD LimitSeconds()
{
    const char* psz = std::getenv("TOLVANE_TEST_HANG_SECONDS");
    const long n = psz != nullptr ? std::strtol(psz, nullptr, 10) : 0;
    // A missing, non-numeric, zero or negative value falls back to 240 seconds; "30" gives 30.
    return n > 0 ? static_cast<DWORD>(n) : DEFAULT_LIMIT_SECONDS;
}

class CHangListener : public testing::EmptyTestEventListener
{
public:
    void OnTestStart(const testing::TestInfo& info) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_strTest = std::string(info.test_suite_name()) + "." + info.name();
        }
        // Clears the previous test's note, so a hang never reports a note left over from an
        // earlier test.
        CHangWatch::Note("");
        m_qwStarted = ::GetTickCount64();
    }
    void OnTestEnd(const testing::TestInfo&) override { m_qwStarted = 0; }

    void Watch(DWORD dwLimitSeconds)
    {
        for (;;)
        {
            ::Sleep(1000);
            const ULONGLONG qwStarted = m_qwStarted;
            // The tick is read once so a test ending mid-check cannot mix two values; the 64-bit
            // product keeps large limits from wrapping, e.g. 240 s fires after 240,000 ms.
            if (qwStarted == 0 || ::GetTickCount64() - qwStarted < dwLimitSeconds * 1000ull)
                continue;
            std::string strTest;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                strTest = m_strTest;
            }
            std::fprintf(stderr, "\n[  HUNG    ] %s ran over %lu s; last note: %s\n", strTest.c_str(),
                         static_cast<unsigned long>(dwLimitSeconds), CHangWatch::LastNote().c_str());
            std::fflush(stderr);
            ::TerminateProcess(::GetCurrentProcess(), 3);
        }
    }

private:
    std::mutex m_mutex;
    std::string m_strTest;
    std::atomic<ULONGLONG> m_qwStarted{0};
};
} // namespace

void CHangWatch::Install()
{
    // Appended before the thread starts, so the thread never watches a listener gtest does not
    // hold.
    auto* pListener = new CHangListener(); // owned by the listener list from here on
    testing::UnitTest::GetInstance()->listeners().Append(pListener);
    std::thread([pListener, dwLimit = LimitSeconds()] { pListener->Watch(dwLimit); }).detach();
}
