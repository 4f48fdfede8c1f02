#pragma once

// The simulated device as its own process (TolvaneSimDevice.exe) on the bus
// named by this process's TOLVANE_SIM_BUS, and what it recorded.

#include "ChildProcess.h"

#include <map>
#include <string>
#include <vector>

class CDeviceProcess
{
public:
    CDeviceProcess() = default;
    ~CDeviceProcess(); // a device still running is stopped
    CDeviceProcess(const CDeviceProcess&) = delete;
    CDeviceProcess& operator=(const CDeviceProcess&) = delete;

    // Starts the device with its knobs (sim/SimDeviceOptions.h); true once it
    // has plugged its interfaces into the bus.
    bool Start(const std::vector<std::wstring>& options = {});
    // Unplugs and ends the device and reads its record; false when it would not end.
    bool Stop();

    bool Running() const { return m_process.Running(); }
    // A value of the record (e.g. "image_matches"); -1 when it has none.
    long Value(const char* pszKey) const;
    std::string Text(const char* pszKey) const;
    // A performance counter reading of the record (e.g. "silenced_at") on
    // NowMs()'s scale; -1 when the record has none.
    double CounterMs(const char* pszKey) const;
    const std::vector<std::string>& Errors() const { return m_errors; }
    const std::string& Output() const { return m_strOutput; }
    DWORD ExitCode() const { return m_process.ExitCode(); }

private:
    void ParseRecord();

    CChildProcess m_process;
    std::wstring m_strOutputFile;
    std::string m_strOutput;
    std::map<std::string, std::string> m_record;
    std::vector<std::string> m_errors;
};
