// A whole image transfer through the tool's own SendFirmware, in the real
// dialog, beside a bare loop that moves exactly the same reports over the same
// pipes; and presence scans per second. Prints figures, asserts nothing.
#include "app/TolvaneDlg.h"
#include "hid/HidLink.h"
#include "upgrade/UpgradeCommands.h"

#include "res/FirmwareImage.h"
#include "sim/SimDevice.h"
#include "tests/app/DialogScript.h"
#include "tests/app/ProgramResources.h"
#include "tests/sim/ScriptedClient.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// Each report is the report ID byte plus 64 data bytes; the link calls below skip that first byte
// and pass 64. The simulated device's input and output lengths are set to match.
const DWORD REPORT_BYTES = 65;
const int RUNS = 5;
const int SCANS = 500;

// Returns seconds from the performance counter; only differences between two calls are used.
double Now()
{
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return double(now.QuadPart) / double(freq.QuadPart);
}

// Every message of an upgrade as its output reports (report ID 0 first).
std::vector<std::vector<std::vector<BYTE>>> UpgradeReports()
{
    // One entry per message, each holding that message's output reports in sending order.
    std::vector<std::vector<std::vector<BYTE>>> messages;
    // The start message's three 32-bit words, built the same way for every run.
    const uint32_t start[3] = {2, FIRMWARE_IMAGE_SIZE, 64};
    messages.push_back(CScriptedClient::Frames(CMD_UPGRADE_START, nullptr, 0, reinterpret_cast<const BYTE*>(start),
                                               sizeof(start), REPORT_BYTES));
    // The offset advances by each chunk's own length, so a shorter last chunk ends the loop
    // exactly at the image size. Each header's percent comes from ChunkPercent.
    for (uint32_t dwOffset = 0; dwOffset < FIRMWARE_IMAGE_SIZE;)
    {
        const uint32_t dwLength = ChunkLength(dwOffset, FIRMWARE_IMAGE_SIZE);
        const CHUNK_HEADER header = {dwOffset, dwLength, ChunkPercent(dwOffset, dwLength, FIRMWARE_IMAGE_SIZE)};
        messages.push_back(CScriptedClient::Frames(CMD_UPGRADE_DATA, reinterpret_cast<const BYTE*>(&header),
                                                   sizeof(header), g_firmwareImage + dwOffset, dwLength,
                                                   REPORT_BYTES));
        dwOffset += dwLength;
    }
    return messages;
}

// Each call uses its own OVERLAPPED with no event, so GetOverlappedResult with TRUE waits on the
// handle itself. ERROR_IO_PENDING is not a failure. The call counts as success only if all cb
// bytes moved.
bool Transfer(HANDLE h, BYTE* p, DWORD cb, bool bWrite)
{
    OVERLAPPED ov = {};
    DWORD dwDone = 0;
    const BOOL bOk = bWrite ? WriteFile(h, p, cb, &dwDone, &ov) : ReadFile(h, p, cb, &dwDone, &ov);
    if (!bOk && GetLastError() != ERROR_IO_PENDING)
        return false;
    return GetOverlappedResult(h, &ov, &dwDone, TRUE) && dwDone == cb;
}

// The reports alone: each message written, its one response report read.
double RunBare(const std::wstring& strPath, std::vector<std::vector<std::vector<BYTE>>>& messages)
{
    const DWORD dwFlags = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL;
    // Share mode 3 is FILE_SHARE_READ | FILE_SHARE_WRITE, which lets the write handle and the read
    // handle be open at the same time.
    HANDLE hWrite = CreateFileW(strPath.c_str(), GENERIC_WRITE, 3, nullptr, OPEN_EXISTING, dwFlags, nullptr);
    HANDLE hRead = CreateFileW(strPath.c_str(), GENERIC_READ, 3, nullptr, OPEN_EXISTING, dwFlags, nullptr);
    BYTE response[REPORT_BYTES];
    // Once bOk is false, the && skips every later transfer, but the loop still runs to the end;
    // the run then returns -1.
    bool bOk = hWrite != INVALID_HANDLE_VALUE && hRead != INVALID_HANDLE_VALUE;
    const double dStart = Now();
    for (auto& message : messages)
    {
        for (auto& report : message)
            bOk = bOk && Transfer(hWrite, report.data(), REPORT_BYTES, true);
        // Exactly one response report is read per message, however many reports the message took.
        bOk = bOk && Transfer(hRead, response, REPORT_BYTES, false);
    }
    const double dSeconds = Now() - dStart;
    CloseHandle(hWrite);
    CloseHandle(hRead);
    return bOk ? dSeconds : -1;
}

// SendFirmware as an upgrade runs it, in a dialog of its own.
double RunTool()
{
    CTolvaneDlg dlg;
    CDialogScript script;
    double dSeconds = -1;
    script.Do("transfer", [&] {
        // The poll timer is stopped so no periodic scan runs in the middle of the timed transfer.
        dlg.KillTimer(TIMER_DEVICE_POLL);
        if (dlg.ScanForDevice())
        {
            const double dStart = Now();
            if (dlg.SendFirmware())
                dSeconds = Now() - dStart;
        }
        // Closing the dialog ends script.Run. dSeconds stays -1 if the scan or SendFirmware fails.
        dlg.PostMessage(WM_COMMAND, IDCANCEL);
    });
    script.Run(dlg, 120000);
    return dSeconds;
}

// The same reports through the link alone: the framing's share is the rest.
double RunLink(std::vector<std::vector<std::vector<BYTE>>>& messages)
{
    CHidLink link;
    const int nPid = 0x1525;
    // The call counts as success only when it returns 2; any other result makes this run fail.
    if (link.FindAndOpen(0x1A2C, 1, &nPid, 0, -1) != 2)
        return -1;
    BYTE response[REPORT_BYTES];
    bool bOk = true;
    const double dStart = Now();
    for (auto& message : messages)
    {
        for (auto& report : message)
            bOk = bOk && link.WriteReport(report.data() + 1, REPORT_BYTES - 1) != 0;
        bOk = bOk && link.ReadReport(response, REPORT_BYTES - 1) != 0;
    }
    const double dSeconds = Now() - dStart;
    return bOk ? dSeconds : -1;
}

void PrintScansPerSecond()
{
    CTolvaneDlg dlg;
    int nFound = 0;
    const double dStart = Now();
    for (int i = 0; i < SCANS; ++i)
        nFound += dlg.ScanForDevice() ? 1 : 0;
    const double dSeconds = Now() - dStart;
    printf("presence scans per second (device present): %.0f (%d of %d found it)\n", SCANS / dSeconds, nFound,
           SCANS);
}
} // namespace

int main()
{
    CProgramResources resources;
    CSimDeviceConfig config;
    config.wInputLen = config.wOutputLen = REPORT_BYTES;
    // The same plugged device and DevicePath(0) serve every run.
    config.nRestartMode = SIM_RESTART_NEVER_LEAVES;
    CSimDevice device(config);
    if (!device.Plug())
        return 1;

    std::vector<std::vector<std::vector<BYTE>>> messages = UpgradeReports();
    // This total of output reports for one upgrade is only printed in the header line.
    size_t nReports = 0;
    for (const auto& message : messages)
        nReports += message.size();

    // Alternate the two, each alone on the device; keep each one's best.
    double dBare = 1e9, dLink = 1e9, dTool = 1e9;
    for (int nRun = 0; nRun < RUNS; ++nRun)
    {
        // Every run times all three in this order, and each opens and closes its own handles or
        // dialog, so only one uses the device at a time.
        const double dBareRun = RunBare(device.DevicePath(0), messages);
        const double dLinkRun = RunLink(messages);
        const double dToolRun = RunTool();
        // Any negative time means that method failed, and the whole bench exits with code 1.
        if (dBareRun < 0 || dLinkRun < 0 || dToolRun < 0)
        {
            fprintf(stderr, "run %d failed (bare %.3f s, link %.3f s, tool %.3f s)\n", nRun, dBareRun, dLinkRun,
                    dToolRun);
            return 1;
        }
        // Each starts at 1e9 s, so the first successful run always replaces it.
        dBare = std::min(dBare, dBareRun);
        dLink = std::min(dLink, dLinkRun);
        dTool = std::min(dTool, dToolRun);
    }
    const CSimRecord record = device.Record();

    printf("whole image transfer, %lu-byte reports, pacing 0, best of %d (%zu output reports each)\n",
           REPORT_BYTES, RUNS, nReports);
    printf("%-28s %10s\n", "", "ms");
    printf("%-28s %10.0f\n", "bare report loop", dBare * 1000);
    printf("%-28s %10.0f\n", "same reports through the link", dLink * 1000);
    printf("%-28s %10.0f\n", "SendFirmware (tool)", dTool * 1000);
    printf("%-28s %10.2f\n", "ratio tool / bare", dTool / dBare);
    printf("%-28s %10.2f\n", "ratio tool / link", dTool / dLink);
    // Each run makes three whole transfers, so RUNS = 5 should give 15 intact images. nRestarts is
    // printed as that count.
    printf("images received intact: %ld of %d%s\n\n", record.nRestarts, 3 * RUNS,
           record.protocolErrors.empty() ? "" : ", PROTOCOL ERRORS");
    PrintScansPerSecond();
    return 0;
}
