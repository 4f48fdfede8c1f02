/*
 * Runs the simulated device executable with its options and sends its output to one temporary file
 * per object, which is kept across starts and deleted by the destructor. Start clears the previous
 * record and polls that file until the device reports "plugged ". Stop sets the named stop event,
 * waits, and then parses the output into a key-value map and an error list, so Value, Text and
 * CounterMs read only what the last Stop parsed.
 */
#include "DeviceProcess.h"

#include "sim/SimDeviceOptions.h"

#include <cstdlib>
#include <sstream>

namespace
{
const DWORD PLUG_TIMEOUT_MS = 30000;
const DWORD STOP_TIMEOUT_MS = 30000;
} // namespace

CDeviceProcess::~CDeviceProcess()
{
    if (m_process.Running())
        Stop();
    if (!m_strOutputFile.empty())
        DeleteFileW(m_strOutputFile.c_str());
}

bool CDeviceProcess::Start(const std::vector<std::wstring>& options)
{
    if (m_strOutputFile.empty())
        m_strOutputFile = NewTempFile(L"dev");
    std::wstring strLine = L"\"" + SimbinPath(L"TolvaneSimDevice.exe") + L"\"";
    for (const std::wstring& strOption : options)
        strLine += L" " + strOption;
    m_strOutput.clear();
    m_record.clear();
    m_errors.clear();
    if (!m_process.Start(strLine, {}, m_strOutputFile))
        return false;
    // The device says so once its interfaces are on the bus.
    const double dEnd = NowMs() + PLUG_TIMEOUT_MS;
    while (NowMs() < dEnd)
    {
        if (ReadFileBytes(m_strOutputFile).find("plugged ") != std::string::npos)
            return true;
        if (!m_process.Running())
            break;
        Sleep(10);
    }
    m_strOutput = ReadFileBytes(m_strOutputFile);
    return false;
}

bool CDeviceProcess::Stop()
{
    // If the event cannot be opened, the device is only waited on and then terminated.
    HANDLE hStop = OpenEventW(EVENT_MODIFY_STATE, FALSE, SimStopEventName().c_str());
    if (hStop != nullptr)
    {
        SetEvent(hStop);
        CloseHandle(hStop);
    }
    const bool bEnded = m_process.WaitExit(STOP_TIMEOUT_MS);
    // The record is read even after a forced end.
    if (!bEnded)
        m_process.Terminate();
    m_strOutput = ReadFileBytes(m_strOutputFile);
    ParseRecord();
    return bEnded;
}

// "key value" lines; "error <text>" lines collect the protocol errors.
void CDeviceProcess::ParseRecord()
{
    std::istringstream lines(m_strOutput);
    std::string strLine;
    while (std::getline(lines, strLine))
    {
        // Drops the CR of CRLF line ends so values carry no trailing '\r'.
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        const size_t nSpace = strLine.find(' ');
        if (nSpace == std::string::npos)
            continue;
        const std::string strKey = strLine.substr(0, nSpace);
        if (strKey == "error")
            m_errors.push_back(strLine.substr(nSpace + 1));
        else
            m_record[strKey] = strLine.substr(nSpace + 1);
    }
}

long CDeviceProcess::Value(const char* pszKey) const
{
    const auto it = m_record.find(pszKey);
    if (it == m_record.end())
        return -1;
    // Text with no leading digits parses as 0, not -1.
    return strtol(it->second.c_str(), nullptr, 10);
}

std::string CDeviceProcess::Text(const char* pszKey) const
{
    const auto it = m_record.find(pszKey);
    return it == m_record.end() ? std::string() : it->second;
}

double CDeviceProcess::CounterMs(const char* pszKey) const
{
    const LONGLONG llCounter = strtoll(Text(pszKey).c_str(), nullptr, 10);
    // Missing, unparsable or non-positive readings all give -1.
    return llCounter > 0 ? CounterReadingMs(llCounter) : -1.0;
}
