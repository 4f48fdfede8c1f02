/*
 * Starts programs of the build as child processes and keeps the wait, poll, exit-code and kill
 * calls on the one process handle each object stores. Start builds an environment block from this
 * process's variables with the overrides swapped in, can send stdout and stderr to an appended
 * file, and creates the child suspended so it joins a kill-on-close job before it runs. With no
 * process held (never started, failed start or terminated), WaitExit reports ended and ExitCode
 * reports STILL_ACTIVE. The remaining helpers find build/simbin, make temporary files, read files,
 * and give milliseconds on the performance counter measured from a process-wide origin.
 */
#include "ChildProcess.h"

#include <cwctype>

namespace
{
// Compares only the name part, case-insensitively, and needs '=' right after it: "Path=x" matches
// "PATH", but "PATHEXT=x" does not, because index 4 holds 'E' and not '='.
bool SameName(const std::wstring& strEntry, const std::wstring& strName)
{
    if (strEntry.size() <= strName.size() || strEntry[strName.size()] != L'=')
        return false;
    for (size_t i = 0; i < strName.size(); ++i)
    {
        if (towupper(strEntry[i]) != towupper(strName[i]))
            return false;
    }
    return true;
}

// This process's environment with the overrides in place of their namesakes.
std::vector<wchar_t> EnvironmentBlock(const CEnvironmentOverrides& env)
{
    std::vector<wchar_t> block;
    wchar_t* pStrings = GetEnvironmentStringsW();
    // The block is NUL-terminated strings ended by an empty one, so each step skips a string's
    // length plus its NUL.
    for (const wchar_t* p = pStrings; p != nullptr && *p != L'\0'; p += wcslen(p) + 1)
    {
        const std::wstring strEntry(p);
        bool bReplaced = false;
        for (const auto& var : env)
            bReplaced = bReplaced || SameName(strEntry, var.first);
        if (!bReplaced)
            block.insert(block.end(), strEntry.c_str(), strEntry.c_str() + strEntry.size() + 1);
    }
    if (pStrings != nullptr)
        FreeEnvironmentStringsW(pStrings);
    // Overrides go after the inherited entries they replaced, each as "name=value" with its own
    // NUL.
    for (const auto& var : env)
    {
        const std::wstring strEntry = var.first + L"=" + var.second;
        block.insert(block.end(), strEntry.c_str(), strEntry.c_str() + strEntry.size() + 1);
    }
    // The extra NUL after the last entry's own ends the block.
    block.push_back(L'\0');
    return block;
}

// The programs started here end with this process, however it ends (a test
// that crashes, the hang watch, a time-out): a tool left running would hold
// the single-instance mutex and end the next run's tool at once.
HANDLE ChildrenJob()
{
    // Created on the first call only and never closed here, so the job lasts as long as this
    // process. A failed setup leaves nullptr, and Start then refuses every child.
    static const HANDLE s_hJob = [] {
        HANDLE hJob = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (hJob != nullptr &&
            !SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
        {
            CloseHandle(hJob);
            hJob = nullptr;
        }
        return hJob;
    }();
    return s_hJob;
}

// The counter's frequency and this process's first reading of it.
const LARGE_INTEGER& CounterFrequency()
{
    static const LARGE_INTEGER s_freq = [] {
        LARGE_INTEGER freq;
        QueryPerformanceFrequency(&freq);
        return freq;
    }();
    return s_freq;
}

LONGLONG CounterStart()
{
    static const LONGLONG s_llStart = [] {
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        return start.QuadPart;
    }();
    return s_llStart;
}
} // namespace

CChildProcess::~CChildProcess()
{
    Terminate();
}

bool CChildProcess::Start(const std::wstring& strCommandLine, const CEnvironmentOverrides& env,
                          const std::wstring& strOutputFile)
{
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    HANDLE hOutput = INVALID_HANDLE_VALUE;
    if (!strOutputFile.empty())
    {
        // The handle is inheritable so the child can receive it as its standard handles;
        // inheritance is turned on only when a file is given.
        SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
        hOutput = CreateFileW(strOutputFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hOutput == INVALID_HANDLE_VALUE)
            return false;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = hOutput;
        si.hStdError = hOutput;
    }
    std::vector<wchar_t> block = EnvironmentBlock(env);
    // CreateProcessW may write into its command-line buffer, so it gets a copy it can change.
    std::wstring strLine = strCommandLine;
    const BOOL bStarted = CreateProcessW(nullptr, &strLine[0], nullptr, nullptr, hOutput != INVALID_HANDLE_VALUE,
                                         CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED,
                                         block.data(), nullptr, &si, &m_pi);
    // The child holds its own copy of the output handle, so the parent's copy is closed either
    // way.
    if (hOutput != INVALID_HANDLE_VALUE)
        CloseHandle(hOutput);
    if (!bStarted)
    {
        m_pi = PROCESS_INFORMATION();
        return false;
    }
    // In the job before its first instruction runs.
    const HANDLE hJob = ChildrenJob();
    // A child that cannot join the job is killed while still suspended and waited on before its
    // handles close, so none runs outside the job.
    if (hJob == nullptr || !AssignProcessToJobObject(hJob, m_pi.hProcess))
    {
        TerminateProcess(m_pi.hProcess, 1);
        WaitForSingleObject(m_pi.hProcess, INFINITE);
        CloseHandle(m_pi.hThread);
        CloseHandle(m_pi.hProcess);
        m_pi = PROCESS_INFORMATION();
        return false;
    }
    ResumeThread(m_pi.hThread);
    CloseHandle(m_pi.hThread);
    m_pi.hThread = nullptr;
    return true;
}

bool CChildProcess::WaitExit(DWORD dwTimeoutMs) const
{
    // A zero time-out makes this a poll, which is how Running uses it.
    return m_pi.hProcess == nullptr || WaitForSingleObject(m_pi.hProcess, dwTimeoutMs) == WAIT_OBJECT_0;
}

bool CChildProcess::Running() const
{
    return !WaitExit(0);
}

DWORD CChildProcess::ExitCode() const
{
    DWORD dwCode = STILL_ACTIVE;
    if (m_pi.hProcess != nullptr)
        GetExitCodeProcess(m_pi.hProcess, &dwCode);
    return dwCode;
}

void CChildProcess::Terminate()
{
    if (m_pi.hProcess == nullptr)
        return;
    if (Running())
    {
        TerminateProcess(m_pi.hProcess, 1);
        // Waits up to 10 s for the end; the handle is closed and cleared even if the process has
        // not ended by then.
        WaitForSingleObject(m_pi.hProcess, 10000);
    }
    CloseHandle(m_pi.hProcess);
    m_pi = PROCESS_INFORMATION();
}

std::wstring SimbinPath(const wchar_t* pszFile)
{
    // The driver lives in build/acceptance.
    wchar_t szSelf[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    std::wstring strDir(szSelf);
    strDir.erase(strDir.find_last_of(L"\\/"));
    strDir.erase(strDir.find_last_of(L"\\/") + 1);
    return strDir + L"simbin\\" + pszFile;
}

std::wstring NewTempFile(const wchar_t* pszPrefix)
{
    wchar_t szDir[MAX_PATH] = {};
    wchar_t szPath[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, szDir);
    // A unique value of 0 makes GetTempFileNameW create the file; on failure the path is empty.
    if (GetTempFileNameW(szDir, pszPrefix, 0, szPath) == 0)
        return std::wstring();
    return szPath;
}

std::string ReadFileBytes(const std::wstring& strPath)
{
    HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return std::string();
    std::string strBytes;
    char buffer[4096];
    DWORD cbRead = 0;
    // Stops at end of file (zero bytes read) or on a read error; a file that cannot be opened
    // gives empty bytes.
    while (ReadFile(hFile, buffer, sizeof(buffer), &cbRead, nullptr) && cbRead != 0)
        strBytes.append(buffer, cbRead);
    CloseHandle(hFile);
    return strBytes;
}

double NowMs()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return CounterReadingMs(now.QuadPart);
}

double CounterReadingMs(LONGLONG llCounter)
{
    // Ticks since the origin, times 1000, divided by ticks per second: at 10,000,000 Hz,
    // 25,000,000 ticks give 2500 ms. Readings taken before the origin come out negative.
    return static_cast<double>(llCounter - CounterStart()) * 1000.0 /
           static_cast<double>(CounterFrequency().QuadPart);
}
