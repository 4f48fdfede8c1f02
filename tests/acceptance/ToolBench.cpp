/*
 * Runs each bench row as two whole upgrades through the tool, each with its own device process and
 * bus name. The first run is timed from the status line, with an end hold reading the last status.
 * The second is sampled for memory every 10 ms, without the hold. RunRow prints one line per
 * pacing setting, and RunToolBench returns 1 if any row failed.
 */
#include "ToolBench.h"

#include "tests/support/StatusTexts.h"
#include "WindowEndHold.h"
#include "DeviceProcess.h"
#include "ProcessGauge.h"
#include "RealInput.h"
#include "ToolProcess.h"
#include "WindowWatch.h"
#include "sim/SimBus.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
const DWORD SAMPLE_PERIOD_MS = 10;
const double DEADLINE_MS = 180000.0;
// Output and input reports of a whole upgrade at 65-byte reports.
const long UPGRADE_REPORTS = 7782 + 47;

struct CBenchRow
{
    const char* pszPacing;
    std::vector<std::wstring> options;
    // Pacing in ms per report; 0 prints a dash in place of the ratio.
    DWORD dwPacingMs;
};

bool WaitStatus(const CWindowWatch& watch, const wchar_t* pszText)
{
    return watch.WaitFor(pszText, static_cast<DWORD>(DEADLINE_MS)) >= 0;
}

struct CUpgradeFigures
{
    // Times stay -1 and memory 0 in a run that stops early or never ran, and print that way.
    double dTransferMs = -1.0;
    double dWholeMs = -1.0;
    SIZE_T cbIdlePrivate = 0;
    SIZE_T cbPeakPrivate = 0;
    SIZE_T cbPeakWorkingSet = 0;
    bool bImageMatches = false;
};

// One upgrade from a click; with bSample the tool's memory is sampled every
// SAMPLE_PERIOD_MS meanwhile. Sampling asks the system for much, so the times
// come from an upgrade without it; and the hold that reads the last status
// (a debugger attached) costs the tool memory, so the memory comes from an
// upgrade without that.
bool RunUpgrade(const CBenchRow& row, const std::wstring& strBus, bool bSample, CUpgradeFigures* pFigures)
{
    // Set before either process is started; each run gets its own name from RunRow, so the two
    // upgrades of a row never share a bus.
    SetEnvironmentVariableW(SIM_BUS_ENV, strBus.c_str());
    CDeviceProcess device;
    std::vector<std::wstring> options = {L"--restart-leave-ms", L"300", L"--restart-return-ms", L"600"};
    options.insert(options.end(), row.options.begin(), row.options.end());
    CToolProcess tool;
    if (!device.Start(options) || !tool.Start() || tool.WaitWindow(30000) == nullptr)
        return false;
    CWindowWatch watch(tool.Control(TOOL_ID_STATUS), nullptr);
    std::unique_ptr<CWindowEndHold> pHold;
    if (!bSample)
    {
        // Only the timed run has the hold; its callback samples the watch once more at the
        // window's end.
        pHold.reset(new CWindowEndHold(tool.Handle(), tool.Id(), tool.Window(), [&watch] { watch.Sample(); }));
        if (!pHold->WaitArmed(30000))
            return false;
    }
    if (!WaitStatus(watch, TEXT_FOUND))
        return false;

    // Idle private bytes, taken with the device found and before the click; the peak starts here,
    // so it never reads below idle.
    pFigures->cbIdlePrivate = SampleMemory(tool.Handle()).cbPrivate;
    pFigures->cbPeakPrivate = pFigures->cbIdlePrivate;
    const double dClick = watch.Now();
    if (!ClickWindow(tool.Control(TOOL_ID_UPGRADE)))
        return false;
    // Until the tool closes itself at the end of the upgrade.
    while (!tool.WaitExit(SAMPLE_PERIOD_MS) && watch.Now() - dClick < DEADLINE_MS)
    {
        // WaitExit's 10 ms timeout is both the pause between samples and the exit check; the timed
        // run only waits.
        if (!bSample)
            continue;
        const CProcessSample sample = SampleMemory(tool.Handle());
        pFigures->cbPeakPrivate = std::max(pFigures->cbPeakPrivate, sample.cbPrivate);
        // Also takes the system's own peak counter, so a peak between two samples still shows.
        pFigures->cbPeakWorkingSet =
            std::max({pFigures->cbPeakWorkingSet, sample.cbWorkingSet, sample.cbPeakWorkingSet});
    }
    device.Stop();
    pFigures->dTransferMs = watch.TimeOf(TEXT_WAIT_RESTART) - watch.TimeOf(TEXT_UPGRADING);
    pFigures->dWholeMs = watch.TimeOf(TEXT_SUCCESS) - dClick;
    pFigures->bImageMatches = device.Value("image_matches") == 1;
    return pFigures->bImageMatches && (bSample || (pFigures->dTransferMs > 0 && pFigures->dWholeMs > 0));
}

bool RunRow(const CBenchRow& row, int nRow)
{
    const std::wstring strBus = L"bench" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(nRow);
    CUpgradeFigures timed, sampled;
    // The sampled run is skipped when the timed one fails.
    const bool bOk = RunUpgrade(row, strBus + L"t", false, &timed) && RunUpgrade(row, strBus + L"s", true, &sampled);
    printf("%-20s %12.0f", row.pszPacing, timed.dTransferMs);
    if (row.dwPacingMs > 0)
        printf(" %10.3f", timed.dTransferMs / (static_cast<double>(UPGRADE_REPORTS) * row.dwPacingMs));
    else
        printf(" %10s", "-");
    printf(" %12.0f %12zu %12zu %14zu%s\n", timed.dWholeMs, sampled.cbIdlePrivate / 1024, sampled.cbPeakPrivate / 1024,
           sampled.cbPeakWorkingSet / 1024, bOk ? "" : "  FAILED");
    return bOk;
}
} // namespace

int RunToolBench()
{
    const CBenchRow rows[] = {
        {"none", {}, 0},
        {"1 ms, on deadlines", {L"--pacing", L"1", L"--pacing-deadlines"}, 1},
    };
    printf("whole upgrades through the shipped tool at 65-byte reports, one click each, read from its window:\n"
           "  transfer: from \"固件升级中 ...\" to \"等待重启 ...\";\n"
           "  whole: from the click to \"固件升级成功.\"\n"
           "  (device restart: leaves after 300 ms, back 600 ms later); times from an upgrade without\n"
           "  sampling, memory from a second one sampled every %lu ms without the hold on the tool\n"
           "  (private: committed private memory, as Wine gives it)\n",
           SAMPLE_PERIOD_MS);
    printf("%-20s %12s %10s %12s %12s %12s %14s\n", "device pacing", "transfer ms", "/minimum", "whole ms",
           "private KB", "peak priv KB", "peak w.set KB");
    bool bOk = true;
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        bOk = RunRow(rows[i], static_cast<int>(i)) && bOk;
    return bOk ? 0 : 1;
}
