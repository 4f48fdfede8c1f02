#pragma once

// A program of the build that the driver starts in a process of its own.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::wstring, std::wstring>> CEnvironmentOverrides;

class CChildProcess
{
public:
    CChildProcess() = default;
    ~CChildProcess(); // a child still running is ended
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // CreateProcessW with this process's environment, the given variables set
    // in the child's alone; stdout and stderr go to strOutputFile when given.
    bool Start(const std::wstring& strCommandLine, const CEnvironmentOverrides& env = {},
               const std::wstring& strOutputFile = std::wstring());
    bool WaitExit(DWORD dwTimeoutMs) const;
    bool Running() const;
    DWORD ExitCode() const;
    void Terminate();

    HANDLE Handle() const { return m_pi.hProcess; }
    DWORD Id() const { return m_pi.dwProcessId; }

private:
    PROCESS_INFORMATION m_pi = {};
};

// build/simbin/<file>: the shipped executable's copy, the stand-ins, the device.
std::wstring SimbinPath(const wchar_t* pszFile);

// A new empty file in the temporary directory; its path.
std::wstring NewTempFile(const wchar_t* pszPrefix);
// The file's bytes as they are now (it may still be written).
std::string ReadFileBytes(const std::wstring& strPath);

// Milliseconds on the performance counter since the process started its clock.
double NowMs();
// A performance counter reading of any process on this machine (the counter
// is machine-wide), on NowMs()'s scale.
double CounterReadingMs(LONGLONG llCounter);
