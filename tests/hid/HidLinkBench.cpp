// Report round trips through the link beside a bare overlapped WriteFile/
// ReadFile loop on the same pipes: against the simulated device, and against
// an interface that echoes each report at once, in this process and in a
// process of its own. Then what the link's own steps cost each, alone.
// Prints figures.
#include "hid/HidLink.h"

#include "EchoInterface.h"
#include "sim/SimDevice.h"

#include <conio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
const int DEVICE_VID = 0x1A2C;
const int DEVICE_PID = 0x1525;
const int BATCHES = 25;
const int BATCH_ROUND_TRIPS = 400;
const DWORD ECHO_START_MS = 10000;
const wchar_t ECHO_SWITCH[] = L"--echo";

std::vector<BYTE> StartFrame(size_t cb)
{
    std::vector<BYTE> frame(cb, 0);
    const DWORD words[4] = {0x80000100u | 10u, 2, 465920, 64};
    memcpy(frame.data(), words, sizeof(words));
    return frame;
}

double Seconds(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return double(now.QuadPart - start.QuadPart) / double(freq.QuadPart);
}

// One command report out and its response report in, through the link.
double RunLink(CHidLink& link, DWORD cbData, int nRoundTrips)
{
    const std::vector<BYTE> frame = StartFrame(cbData);
    std::vector<BYTE> response(cbData);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < nRoundTrips; ++i)
    {
        const ULONGLONG qwStart = GetTickCount64();
        const int nWritten = link.WriteReport(frame.data(), cbData);
        const int nRead = nWritten == 0 ? -1 : link.ReadReport(response.data(), cbData);
        if (nWritten == 0 || nRead == 0)
        {
            fprintf(stderr, "link transfer failed at %d: written %d, read %d, after %llu ms\n", i, nWritten, nRead,
                    GetTickCount64() - qwStart);
            return 0;
        }
    }
    return Seconds(start);
}

bool BareTransfer(HANDLE h, BYTE* p, DWORD cb, bool bWrite)
{
    OVERLAPPED ov = {};
    DWORD dwDone = 0;
    BOOL bOk = bWrite ? WriteFile(h, p, cb, &dwDone, &ov) : ReadFile(h, p, cb, &dwDone, &ov);
    if (!bOk && GetLastError() != ERROR_IO_PENDING)
    {
        fprintf(stderr, "%s error %lu\n", bWrite ? "write" : "read", GetLastError());
        return false;
    }
    const bool bDone = GetOverlappedResult(h, &ov, &dwDone, TRUE) && dwDone == cb;
    if (!bDone)
        fprintf(stderr, "%s: %lu of %lu bytes, error %lu\n", bWrite ? "write" : "read", dwDone, cb, GetLastError());
    return bDone;
}

// The same exchange with nothing but the platform calls.
double RunBare(const wchar_t* pszPath, DWORD cbReport, int nRoundTrips)
{
    const DWORD dwFlags = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL;
    HANDLE hWrite = CreateFileW(pszPath, GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, dwFlags, nullptr);
    HANDLE hRead = CreateFileW(pszPath, GENERIC_READ, 3, nullptr, OPEN_EXISTING, dwFlags, nullptr);
    std::vector<BYTE> report(cbReport, 0);
    const std::vector<BYTE> frame = StartFrame(cbReport - 1);
    std::copy(frame.begin(), frame.end(), report.begin() + 1);
    std::vector<BYTE> response(cbReport);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    double dSeconds = 0;
    bool bFailed = hWrite == INVALID_HANDLE_VALUE || hRead == INVALID_HANDLE_VALUE;
    for (int i = 0; i < nRoundTrips && !bFailed; ++i)
    {
        if (!BareTransfer(hWrite, report.data(), cbReport, true) || !BareTransfer(hRead, response.data(), cbReport, false))
        {
            fprintf(stderr, "bare transfer failed at %d\n", i);
            bFailed = true;
        }
    }
    dSeconds = bFailed ? 0 : Seconds(start);
    CloseHandle(hWrite);
    CloseHandle(hRead);
    return dSeconds;
}

// A link of its own for each batch: found on the bus as the tool finds it,
// or opened on the path (the echo is not on the bus), report lengths then
// set as the capability query would have read them.
double RunLinkBatch(const std::wstring& strPath, USHORT wLength, bool bFind)
{
    CHidLink link;
    const int nUsable = bFind ? link.FindAndOpen(DEVICE_VID, 1, &DEVICE_PID, 0, -1) : link.Open(strPath.c_str());
    if (nUsable != 2)
        return 0;
    if (!bFind)
        link.m_caps.InputReportByteLength = link.m_caps.OutputReportByteLength = wLength;
    return RunLink(link, wLength - 1u, BATCH_ROUND_TRIPS);
}

// Short batches of the link and of the bare loop, alternating, each first
// every other time, so that both meet the machine's load alike; each one's
// best batch, and the median of the ratios of neighbouring batches.
bool BenchAt(const char* pszCase, const std::wstring& strPath, USHORT wLength, bool bFind)
{
    double dLink = 1e9, dBare = 1e9;
    std::vector<double> ratios;
    for (int nBatch = 0; nBatch < BATCHES; ++nBatch)
    {
        double dPair[2] = {0, 0}; // link, bare
        for (int nTurn = 0; nTurn < 2; ++nTurn)
        {
            const bool bLink = (nBatch + nTurn) % 2 == 0;
            dPair[bLink ? 0 : 1] = bLink ? RunLinkBatch(strPath, wLength, bFind)
                                         : RunBare(strPath.c_str(), wLength, BATCH_ROUND_TRIPS);
        }
        if (dPair[0] <= 0 || dPair[1] <= 0)
        {
            fprintf(stderr, "%s, length %u: batch %d failed\n", pszCase, wLength, nBatch);
            return false;
        }
        dLink = std::min(dLink, dPair[0]);
        dBare = std::min(dBare, dPair[1]);
        ratios.push_back(dPair[0] / dPair[1]);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    // The link's own time per report: each round trip is two reports.
    const double dOwnUs = (dLink - dBare) * 1e6 / (2.0 * BATCH_ROUND_TRIPS);
    printf("%-20s %6u %10.0f %10.0f %7.2f %7.2f %10.1f\n", pszCase, wLength, BATCH_ROUND_TRIPS / dLink,
           BATCH_ROUND_TRIPS / dBare, dLink / dBare, ratios[ratios.size() / 2], dOwnUs);
    fflush(stdout);
    return true;
}

bool BenchSimulatedDevice()
{
    for (USHORT wLength : {USHORT(17), USHORT(65), USHORT(1025)})
    {
        CSimDeviceConfig config;
        config.wInputLen = config.wOutputLen = wLength;
        CSimDevice device(config);
        if (!device.Plug() || !BenchAt("simulated device", device.DevicePath(0), wLength, true))
            return false;
    }
    return true;
}

std::wstring EchoPath(const wchar_t* pszWhere, USHORT wLength)
{
    wchar_t sz[160];
    swprintf(sz, 160, L"\\\\.\\pipe\\tolvane-echo-%lu-%ls-%u\\hid#vid_1a2c&pid_1525&mi_00#0",
             static_cast<unsigned long>(GetCurrentProcessId()), pszWhere, wLength);
    return sz;
}

// The pipe is there once an open could find it.
bool WaitForPipe(const std::wstring& strPath)
{
    const ULONGLONG qwEnd = GetTickCount64() + ECHO_START_MS;
    while (!WaitNamedPipeW(strPath.c_str(), 100))
    {
        if (GetTickCount64() >= qwEnd)
            return false;
        Sleep(10);
    }
    return true;
}

// This benchmark again, as the echo's own process until the stop event is set.
class CEchoProcess
{
public:
    explicit CEchoProcess(const std::wstring& strPath)
        : m_strStopName(L"tolvane-echo-stop-" + std::to_wstring(GetCurrentProcessId())),
          m_hStop(CreateEventW(nullptr, TRUE, FALSE, m_strStopName.c_str()))
    {
        wchar_t szSelf[MAX_PATH];
        GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
        std::wstring strCommand =
            L"\"" + std::wstring(szSelf) + L"\" " + ECHO_SWITCH + L" \"" + strPath + L"\" " + m_strStopName;
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        if (CreateProcessW(nullptr, &strCommand[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                           &m_pi))
            CloseHandle(m_pi.hThread);
    }
    ~CEchoProcess()
    {
        SetEvent(m_hStop);
        if (m_pi.hProcess != nullptr)
        {
            if (WaitForSingleObject(m_pi.hProcess, 10000) != WAIT_OBJECT_0)
                TerminateProcess(m_pi.hProcess, 1);
            CloseHandle(m_pi.hProcess);
        }
        CloseHandle(m_hStop);
    }
    CEchoProcess(const CEchoProcess&) = delete;
    CEchoProcess& operator=(const CEchoProcess&) = delete;

    bool Started() const { return m_pi.hProcess != nullptr; }

private:
    std::wstring m_strStopName;
    HANDLE m_hStop;
    PROCESS_INFORMATION m_pi = {};
};

int RunEchoProcess(const wchar_t* pszPath, const wchar_t* pszStopName)
{
    HANDLE hStop = OpenEventW(SYNCHRONIZE, FALSE, pszStopName);
    CEchoInterface echo(pszPath);
    if (hStop == nullptr || !echo.Start())
        return 1;
    WaitForSingleObject(hStop, INFINITE);
    CloseHandle(hStop);
    return 0;
}

bool BenchEcho()
{
    for (USHORT wLength : {USHORT(17), USHORT(65), USHORT(1025)})
    {
        const std::wstring strPath = EchoPath(L"in", wLength);
        CEchoInterface echo(strPath);
        if (!echo.Start() || !WaitForPipe(strPath) || !BenchAt("echo, this process", strPath, wLength, false))
            return false;
    }
    for (USHORT wLength : {USHORT(17), USHORT(65), USHORT(1025)})
    {
        const std::wstring strPath = EchoPath(L"out", wLength);
        CEchoProcess echo(strPath);
        if (!echo.Started() || !WaitForPipe(strPath) || !BenchAt("echo, own process", strPath, wLength, false))
            return false;
    }
    return true;
}
// Microseconds a call of step() takes, best of a few batches.
template <typename F>
double CallMicroseconds(F step)
{
    const int BATCH = 20000;
    double dBest = 1e9;
    for (int nRound = 0; nRound < 3; ++nRound)
    {
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < BATCH; ++i)
            step();
        dBest = std::min(dBest, Seconds(start) * 1e6 / BATCH);
    }
    return dBest;
}

// What the link does beside the transfer call itself, each step alone.
void BenchSteps()
{
    const HANDLE hMutex = CreateMutexW(nullptr, FALSE, nullptr);
    const HANDLE hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE hProcess = GetCurrentProcess();
    volatile LONG nRefs = 1;
    struct
    {
        const char* pszStep;
        double dUs;
    } const steps[] = {
        {"mutex wait and release", CallMicroseconds([&] {
             WaitForSingleObject(hMutex, INFINITE);
             ReleaseMutex(hMutex);
         })},
        {"mutex handle duplicate and close", CallMicroseconds([&] {
             HANDLE hCopy = nullptr;
             DuplicateHandle(hProcess, hMutex, hProcess, &hCopy, 0, FALSE, DUPLICATE_SAME_ACCESS);
             CloseHandle(hCopy);
         })},
        {"counted reference taken and dropped", CallMicroseconds([&] {
             InterlockedIncrement(&nRefs);
             InterlockedDecrement(&nRefs);
         })},
        {"abort event reset", CallMicroseconds([&] { ResetEvent(hEvent); })},
        {"transfer block new and delete", CallMicroseconds([&] {
             BYTE* volatile p = new BYTE[sizeof(OVERLAPPED) + 66]();
             delete[] p;
         })},
        {"trace line, no console", CallMicroseconds([&] { _cwprintf(L"write ok : %04x", 0x1234u); })},
    };
    printf("the link's steps beside the transfer, each alone (us a call, best of 3 batches):\n");
    for (const auto& step : steps)
        printf("  %-36s %8.2f\n", step.pszStep, step.dUs);
    CloseHandle(hEvent);
    CloseHandle(hMutex);
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    // The link traces every transfer to the console; the tool runs without one.
    FreeConsole();
    if (argc == 4 && wcscmp(argv[1], ECHO_SWITCH) == 0)
        return RunEchoProcess(argv[2], argv[3]);

    printf("report round trips (one output report, one input report), %d batches of %d through the link and\n"
           "as many bare, alternating; rates and ratio from each one's best batch, median = median ratio of\n"
           "neighbouring batches; link us/rep = the link's own time a report (best batches)\n",
           BATCHES, BATCH_ROUND_TRIPS);
    printf("%-20s %6s %10s %10s %7s %7s %10s\n", "device", "length", "link rt/s", "bare rt/s", "ratio", "median",
           "link us/rep");
    if (!BenchSimulatedDevice() || !BenchEcho())
        return 1;
    printf("\n");
    BenchSteps();
    return 0;
}
