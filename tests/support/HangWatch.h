#pragma once

#include <mutex>
#include <string>

// A test that stops making progress is ended with its name and its last note
// printed, instead of being killed silently by the runner's time-out.
class CHangWatch
{
public:
    // Starts the watch over every test of the process; a test running longer
    // than TOLVANE_TEST_HANG_SECONDS (default 240) ends the process.
    static void Install();

    // What the running test is doing now, printed if it hangs.
    static void Note(const std::string& strWhere)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Where() = strWhere;
    }
    static std::string LastNote()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Where();
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex s_mutex;
        return s_mutex;
    }
    static std::string& Where()
    {
        static std::string s_strWhere;
        return s_strWhere;
    }
};
