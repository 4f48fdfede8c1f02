// Prints how fast the tool's upgrade engine moves the image, beside a bare
// report loop over the same frames and pipes, and how fast it scans for the
// device. Not a test: scripts/bench.sh runs it beside the stand-ins.
#include "app/TolvaneDlg.h"
#include "upgrade/UpgradeCommands.h"
#include "sim/SimDevice.h"
#include "tests/sim/ScriptedClient.h"

#include "FirmwareImage.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
const int ROUNDS = 3;
const DWORD SCAN_SECONDS = 3;

typedef std::vector<std::vector<BYTE>> CReports;

double NowMs()
{
    LARGE_INTEGER freq, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(freq.QuadPart);
}

// Every message of a whole upgrade, cut into its reports beforehand.
std::vector<CReports> UpgradeMessages(DWORD cbOutput)
{
    std::vector<CReports> messages;
    const uint32_t start[3] = {2, FIRMWARE_IMAGE_SIZE, 64};
    messages.push_back(CScriptedClient::Frames(CMD_UPGRADE_START, nullptr, 0, reinterpret_cast<const BYTE*>(start),
                                               sizeof(start), cbOutput));
    for (uint32_t dwOffset = 0; dwOffset < FIRMWARE_IMAGE_SIZE;)
    {
        const uint32_t dwLength = ChunkLength(dwOffset, FIRMWARE_IMAGE_SIZE);
        const CHUNK_HEADER header = {dwOffset, dwLength, ChunkPercent(dwOffset, dwLength, FIRMWARE_IMAGE_SIZE)};
        messages.push_back(CScriptedClient::Frames(CMD_UPGRADE_DATA, reinterpret_cast<const BYTE*>(&header),
                                                   sizeof(header), g_firmwareImage + dwOffset, dwLength, cbOutput));
        dwOffset += dwLength;
    }
    return messages;
}

// The floor: the same reports written back to back, each response read, no framing code.
double BareLoopMs(const CSimDevice& device, const CSimDeviceConfig& config, const std::vector<CReports>& messages)
{
    CScriptedClient client(device.DevicePath(0), config.wOutputLen, config.wInputLen);
    const DWORD nResponseReports = (12 + config.wInputLen - 6) / (config.wInputLen - 5);
    const double dStart = NowMs();
    for (const CReports& message : messages)
    {
        for (const std::vector<BYTE>& report : message)
        {
            if (!client.WriteRaw(report))
                return -1.0;
        }
        for (DWORD n = 0; n < nResponseReports; ++n)
        {
            if (client.ReadRaw().empty())
                return -1.0;
        }
    }
    return NowMs() - dStart;
}

// The same reports through the tool's HID link, without the framing and the
// window's message handling: what those two add is the gap to the tool.
double LinkLoopMs(const CSimDevice& device, const std::vector<CReports>& messages)
{
    CHidLink link;
    if (link.Open(device.DevicePath(0).c_str()) != 2)
        return -1.0;
    const DWORD cbInput = link.m_caps.InputReportByteLength;
    const DWORD nResponseReports = (12 + cbInput - 6) / (cbInput - 5);
    BYTE in[1024];
    const double dStart = NowMs();
    for (const CReports& message : messages)
    {
        for (const std::vector<BYTE>& report : message)
        {
            if (link.WriteReport(report.data() + 1, static_cast<DWORD>(report.size() - 1)) == 0)
                return -1.0;
        }
        for (DWORD n = 0; n < nResponseReports; ++n)
        {
            if (link.ReadReport(in, cbInput - 1) == 0)
                return -1.0;
        }
    }
    return NowMs() - dStart;
}

double ToolMs(CTolvaneDlg& dlg)
{
    if (!dlg.ScanForDevice())
        return -1.0;
    const double dStart = NowMs();
    const BOOL bOk = dlg.SendFirmware();
    return bOk ? NowMs() - dStart : -1.0;
}

void BenchTransfer(const char* pszPacing, DWORD dwPacingMs, bool bDeadlines, int nRounds)
{
    CSimDeviceConfig config;
    config.dwPacingMs = dwPacingMs;
    config.bPacingOnDeadlines = bDeadlines;
    config.nRestartMode = SIM_RESTART_NEVER_LEAVES;
    CSimDevice device(config);
    if (!device.Plug())
        return;
    const std::vector<CReports> messages = UpgradeMessages(config.wOutputLen);
    CTolvaneDlg dlg;
    double dTool = 1e30, dLink = 1e30, dBare = 1e30;
    // Alternating, so all three meet the same machine load; the best of each.
    auto keepBest = [](double d, double* pdBest) { *pdBest = d >= 0 && d < *pdBest ? d : *pdBest; };
    for (int i = 0; i < nRounds; ++i)
    {
        keepBest(ToolMs(dlg), &dTool);
        keepBest(LinkLoopMs(device, messages), &dLink);
        keepBest(BareLoopMs(device, config, messages), &dBare);
    }
    const CSimRecord record = device.Record();
    const long nPerUpgrade = (record.nReports + record.nResponseReports) / (3 * nRounds);
    const bool bOk = record.protocolErrors.empty() && record.bImageMatches && dTool < 1e30 && dLink < 1e30 &&
                     dBare < 1e30;
    printf("%-20s %7ld %8.0f %8.0f %8.0f %9.3f %9.3f", pszPacing, nPerUpgrade, dTool, dLink, dBare, dTool / dLink,
           dTool / dBare);
    if (dwPacingMs > 0)
    {
        const double dMinimum = static_cast<double>(nPerUpgrade) * dwPacingMs;
        printf(" %8.0f %9.3f %9.3f", dMinimum, dTool / dMinimum, dBare / dMinimum);
    }
    printf("%s\n", bOk ? "" : "  FAILED");
}

void BenchScans()
{
    CSimDevice device;
    if (!device.Plug())
        return;
    CTolvaneDlg dlg;
    long nScans = 0, nFound = 0;
    const double dStart = NowMs();
    while (NowMs() - dStart < SCAN_SECONDS * 1000.0)
    {
        nFound += dlg.ScanForDevice() ? 1 : 0;
        ++nScans;
    }
    const double dSeconds = (NowMs() - dStart) / 1000.0;
    printf("presence scans per second, device present: %.0f (%ld scans, %ld found)\n", nScans / dSeconds, nScans,
           nFound);
}
} // namespace

int main()
{
    // The link writes every report it reads to the console; the tool runs without one.
    FreeConsole();
    printf("whole-image transfer at 65-byte reports, the same frames over the same pipes\n"
           "(alternating; unpaced: best of %d):\n"
           "  tool: SendFirmware; link: the same reports through CHidLink alone; bare: overlapped I/O alone\n"
           "  reports = output + input reports; minimum = reports x pacing\n", ROUNDS);
    printf("%-20s %7s %8s %8s %8s %9s %9s %8s %9s %9s\n", "device pacing", "reports", "tool ms", "link ms", "bare ms",
           "tool/link", "tool/bare", "min ms", "tool/min", "bare/min");
    // The device sets the pace of the paced ones: a single round tells enough.
    BenchTransfer("none", 0, false, ROUNDS);
    BenchTransfer("1 ms, on deadlines", 1, true, 1);
    BenchTransfer("1 ms after each", 1, false, 1);
    BenchScans();
    return 0;
}
