#pragma once

// Watches the tool's window from outside: every distinct status text with the
// time it showed, and the positions its progress bar answered. Two threads:
// the status is read without any message to the tool, the bar by a message
// that the tool answers only between its blocking steps.

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CStatusEvent
{
    double dMs; // since the watch began
    std::wstring strText;
};

struct CBarEvent
{
    double dMs;
    int nPos;
};

class CWindowWatch
{
public:
    CWindowWatch(HWND hStatus, HWND hBar);
    ~CWindowWatch();
    CWindowWatch(const CWindowWatch&) = delete;
    CWindowWatch& operator=(const CWindowWatch&) = delete;

    // Reads the status now and records it if it changed; any thread.
    void Sample();
    // The status is being given this text (CWindowEndHold, the tool waiting
    // at the call); records it, and the one before it if that was missed.
    void TextBeingSet(const std::wstring& strText);

    // Status texts as they changed, empty ones (the clearing step) left out.
    std::vector<CStatusEvent> Statuses() const;
    std::vector<std::wstring> Texts() const;
    // When the text first showed, or -1 when it never did.
    double TimeOf(const std::wstring& strText) const;
    std::vector<CBarEvent> BarEvents() const;
    std::vector<int> BarPositions() const;

    // Waits until the text has shown as status number nFrom or later; the
    // number of that status, or -1 when the deadline passed first.
    int WaitFor(const std::wstring& strText, DWORD dwTimeoutMs, size_t nFrom = 0) const;
    size_t Count() const;
    double Now() const;
    // A NowMs() reading (CounterReadingMs()) on the watch's timeline.
    double TimeAt(double dNowMs) const { return dNowMs - m_dStart; }
    // The status timeline as lines "  12.3 ms  <text>", for failure messages.
    std::string Timeline() const;

private:
    void WatchStatus();
    void WatchBar();
    void Record(const std::wstring& strText);

    HWND m_hStatus;
    HWND m_hBar;
    double m_dStart;
    std::atomic<bool> m_bStop{false};
    std::atomic<double> m_dGone{0.0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::wstring m_strLast;
    bool m_bSetting = false; // m_strSetting was reported, and has not read back yet
    std::wstring m_strSetting;
    std::vector<CStatusEvent> m_statuses;
    std::vector<CBarEvent> m_bar;
    std::thread m_threadStatus;
    std::thread m_threadBar;
};

// UTF-8 of a wide text, for messages and printing.
std::string Utf8(const std::wstring& str);
