#pragma once

// One acceptance run: a simulated bus of its own, the device in its own
// process, the shipped tool in another, driven from outside through its window.

#include "tests/support/StatusTexts.h"
#include "DeviceProcess.h"
#include "ToolProcess.h"
#include "WindowEndHold.h"
#include "WindowWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

typedef std::vector<std::wstring> CTexts;

// The device leaves and comes back quickly after an upgrade, yet each wait
// status stays up long enough to be read from outside.
extern const std::vector<std::wstring> FAST_RESTART;

// Deadlines, generous: a run that gets stuck still ends with a clear failure.
const DWORD WINDOW_TIMEOUT_MS = 30000;
const DWORD POLL_TIMEOUT_MS = 30000; // the poll ticks once a second; a hang guard, not a bound on the scan
const DWORD UPGRADE_TIMEOUT_MS = 120000;
const DWORD EXIT_TIMEOUT_MS = 15000;
// Long enough for two poll ticks: a tool whose poll runs scans in that time.
const DWORD QUIET_MS = 2500;

class AcceptanceRun : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void PrintTimeline() const;
    // Starts the tool and waits for its window and its first status.
    void StartTool();
    // Starts a (new) device with these knobs and waits until it is on the bus.
    void StartDevice(const std::vector<std::wstring>& options = FAST_RESTART);
    // Ends the device and reads its record.
    void StopDevice();

    void ClickUpgrade();
    void ClickClose();
    // The status's number in the watch's list, failing the test on timeout.
    int WaitStatus(const wchar_t* pszText, DWORD dwTimeoutMs, size_t nFrom = 0);
    // Waits until the tool has scanned for the device nScans more times than
    // when nBaseline was read (ScanCalls).
    bool WaitScans(long nBaseline, long nScans, DWORD dwTimeoutMs) const;
    // The tool stays open and scans no more for QUIET_MS.
    void ExpectOpenWithPollStopped();
    // Enumerations the tool has made on the bus so far: two per presence scan.
    static long ScanCalls();

    // The device's record after StopDevice: n whole images received, each
    // equal to the embedded one, and no frame out of place.
    void ExpectImagesVerified(long nImages) const;

    int BarPos() const;

    std::wstring m_strBus;
    std::unique_ptr<CToolProcess> m_pTool;
    std::unique_ptr<CWindowWatch> m_pWatch;
    std::unique_ptr<CWindowEndHold> m_pHold;
    std::unique_ptr<CDeviceProcess> m_pDevice;
};

// Whole-image percent after chunk k (counted from 0) has gone through.
int ChunkPercent(int nChunk);
