#include "WindowWatch.h"

#include "ChildProcess.h"
#include "ToolProcess.h"

#include <cstdio>

namespace
{
const DWORD BAR_ANSWER_MS = 200;
const DWORD BAR_PERIOD_MS = 10;
} // namespace

CWindowWatch::CWindowWatch(HWND hStatus, HWND hBar) : m_hStatus(hStatus), m_hBar(hBar), m_dStart(NowMs())
{
    m_threadStatus = std::thread([this] { WatchStatus(); });
    if (m_hBar != nullptr)
        m_threadBar = std::thread([this] { WatchBar(); });
}

CWindowWatch::~CWindowWatch()
{
    m_bStop = true;
    m_threadStatus.join();
    if (m_threadBar.joinable())
        m_threadBar.join();
}

// Under load a reader may miss hundreds of milliseconds: with the hold on the
// tool (CWindowEndHold) every text is also reported as it is set, and the
// last one is read again while the tool is held at its window's end.
void CWindowWatch::WatchStatus()
{
    while (!m_bStop && IsWindow(m_hStatus))
    {
        Sample();
        Sleep(1);
    }
    m_dGone = NowMs() - m_dStart;
}

// The watch's thread and the hold's both sample: the read and its record are
// one step, else a text read before the tool changed it could be recorded
// after the newer one that the other thread read meanwhile. The read never
// waits on the tool (which may be held), so the lock is held only briefly.
void CWindowWatch::Sample()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::wstring strText = ReadStatus(m_hStatus);
    // A text reported as being set is recorded already; until it shows, what
    // reads is the one before it.
    if (m_bSetting && strText != m_strSetting)
        return;
    m_bSetting = false;
    Record(strText);
}

// Reported by the hold, the tool waiting at the call: the text showing until
// now (should the reader have missed it), then the new one.
void CWindowWatch::TextBeingSet(const std::wstring& strText)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record(ReadStatus(m_hStatus));
    Record(strText);
    m_strSetting = strText;
    m_bSetting = true;
}

// With the lock held.
void CWindowWatch::Record(const std::wstring& strText)
{
    if (strText == m_strLast)
        return;
    m_strLast = strText;
    if (!strText.empty())
    {
        m_statuses.push_back({NowMs() - m_dStart, strText});
        m_changed.notify_all();
    }
}

void CWindowWatch::WatchBar()
{
    int nLast = -1;
    while (!m_bStop && IsWindow(m_hBar))
    {
        const int nPos = ReadBarPos(m_hBar, BAR_ANSWER_MS);
        if (nPos >= 0 && nPos != nLast)
        {
            nLast = nPos;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bar.push_back({NowMs() - m_dStart, nPos});
        }
        Sleep(BAR_PERIOD_MS);
    }
}

std::vector<CStatusEvent> CWindowWatch::Statuses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statuses;
}

double CWindowWatch::TimeOf(const std::wstring& strText) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const CStatusEvent& event : m_statuses)
    {
        if (event.strText == strText)
            return event.dMs;
    }
    return -1.0;
}

std::vector<std::wstring> CWindowWatch::Texts() const
{
    std::vector<std::wstring> texts;
    for (const CStatusEvent& event : Statuses())
    {
        // The clearing step between two equal texts may or may not be seen.
        if (texts.empty() || texts.back() != event.strText)
            texts.push_back(event.strText);
    }
    return texts;
}

std::vector<CBarEvent> CWindowWatch::BarEvents() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bar;
}

std::vector<int> CWindowWatch::BarPositions() const
{
    std::vector<int> positions;
    for (const CBarEvent& event : BarEvents())
        positions.push_back(event.nPos);
    return positions;
}

int CWindowWatch::WaitFor(const std::wstring& strText, DWORD dwTimeoutMs, size_t nFrom) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    int nFound = -1;
    m_changed.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs), [&] {
        for (size_t i = nFrom; i < m_statuses.size(); ++i)
        {
            if (m_statuses[i].strText == strText)
            {
                nFound = static_cast<int>(i);
                return true;
            }
        }
        return false;
    });
    return nFound;
}

size_t CWindowWatch::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statuses.size();
}

double CWindowWatch::Now() const
{
    return NowMs() - m_dStart;
}

std::string CWindowWatch::Timeline() const
{
    std::string strLines;
    char sz[64];
    for (const CStatusEvent& event : Statuses())
    {
        snprintf(sz, sizeof(sz), "  %9.1f ms  ", event.dMs);
        strLines += sz + Utf8(event.strText) + "\n";
    }
    std::string strBar = "  bar:";
    for (const CBarEvent& event : BarEvents())
    {
        snprintf(sz, sizeof(sz), " %d@%.0f", event.nPos, event.dMs);
        strBar += sz;
    }
    if (m_dGone > 0)
    {
        snprintf(sz, sizeof(sz), "  %9.1f ms  (window gone)\n", m_dGone.load());
        strLines += sz;
    }
    return strLines + strBar + "\n";
}

std::string Utf8(const std::wstring& str)
{
    if (str.empty())
        return std::string();
    const int cch = static_cast<int>(str.size());
    const int cb = WideCharToMultiByte(CP_UTF8, 0, str.c_str(), cch, nullptr, 0, nullptr, nullptr);
    std::string strOut(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, str.c_str(), cch, &strOut[0], cb, nullptr, nullptr);
    return strOut;
}
