// Reports per second through the link against the simulated device, beside a
// bare overlapped WriteFile/ReadFile loop on the same pipes. Prints figures.
#include "hid/HidLink.h"

#include "sim/SimDevice.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
const int DEVICE_VID = 0x1A2C;
const int DEVICE_PID = 0x1525;
const int ROUND_TRIPS = 3000;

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
double RunLink(CHidLink& link, DWORD cbData)
{
    const std::vector<BYTE> frame = StartFrame(cbData);
    std::vector<BYTE> response(cbData);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < ROUND_TRIPS; ++i)
    {
        if (link.WriteReport(frame.data(), cbData) == 0 || link.ReadReport(response.data(), cbData) == 0)
        {
            fprintf(stderr, "link transfer failed at %d\n", i);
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
double RunBare(const wchar_t* pszPath, DWORD cbReport)
{
    const DWORD dwFlags = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL;
    HANDLE hWrite = CreateFileW(pszPath, GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, dwFlags, nullptr);
    HANDLE hRead = CreateFileW(pszPath, GENERIC_READ, 3, nullptr, OPEN_EXISTING, dwFlags, nullptr);
    std::vector<BYTE> report(cbReport, 0);
    const std::vector<BYTE> frame = StartFrame(cbReport - 1);
    memcpy(&report[1], frame.data(), frame.size());
    std::vector<BYTE> response(cbReport);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    double dSeconds = 0;
    bool bFailed = false;
    for (int i = 0; i < ROUND_TRIPS; ++i)
    {
        if (!BareTransfer(hWrite, report.data(), cbReport, true) || !BareTransfer(hRead, response.data(), cbReport, false))
        {
            fprintf(stderr, "bare transfer failed at %d\n", i);
            bFailed = true;
            break;
        }
    }
    dSeconds = bFailed ? 0 : Seconds(start);
    CloseHandle(hWrite);
    CloseHandle(hRead);
    return dSeconds;
}
} // namespace

int main()
{
    printf("report round trips (one output report, one input report) against the simulated device, pacing 0\n");
    printf("%8s %12s %12s %8s\n", "length", "link rt/s", "bare rt/s", "ratio");
    for (USHORT wLength : {USHORT(17), USHORT(65), USHORT(1025)})
    {
        CSimDeviceConfig config;
        config.wInputLen = config.wOutputLen = wLength;
        CSimDevice device(config);
        if (!device.Plug())
            return 1;
        // Alternate the two, each alone on the device, and keep each one's best run.
        double dBare = 1e9, dLink = 1e9;
        for (int nRun = 0; nRun < 3; ++nRun)
        {
            dBare = std::min(dBare, RunBare(device.DevicePath(0).c_str(), wLength));
            CHidLink link;
            if (link.FindAndOpen(DEVICE_VID, 1, &DEVICE_PID, 0, -1) != 2)
                return 1;
            dLink = std::min(dLink, RunLink(link, wLength - 1u));
        }
        if (dBare <= 0 || dLink <= 0)
            return 1;
        const double dLinkRate = ROUND_TRIPS / dLink, dBareRate = ROUND_TRIPS / dBare;
        printf("%8u %12.0f %12.0f %8.2f\n", wLength, dLinkRate, dBareRate, dBareRate / dLinkRate);
    }
    return 0;
}
