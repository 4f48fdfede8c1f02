#pragma once

// The simulated upgrade device, run in-process by a test executable (link
// tolvane_sim) or as its own process (TolvaneSimDevice.exe, same knobs on its
// command line). While plugged, each of its interfaces is on the simulated bus
// (SimBus.h) as a message-mode named pipe, found through the stand-in
// setupapi.dll and described by the stand-in hid.dll.
//
// Interface 0 speaks the device side of the upgrade protocol: it checks every
// frame strictly, answers the start command (10) and each data command (11),
// checks each chunk header, reassembles the image and compares it with the
// image the build embedded; then it restarts: both interfaces leave and come
// back. Interface 1 and the extra interfaces only accept opens.

#include "SimBus.h"
#include "SimPipeServer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum : uint8_t
{
    SIM_CMD_UPGRADE_START = 10,
    SIM_CMD_UPGRADE_DATA = 11,
};

// An interface of some other device, listed on the bus beside the device's own.
struct CSimExtraInterface
{
    USHORT wVid = 0x1A2C;
    USHORT wPid = 0x1526;
    int nMi = 0;  // -1: the path has no interface part
    int nCol = -1; // -1: the path has no collection part
    USHORT wVersion = 0x0200;
    USHORT wUsagePage = 0x0001;
    USHORT wUsage = 0x0006;
    USHORT wInputLen = 9;
    USHORT wOutputLen = 2;
    bool bBeforeDevice = false; // enumerated before the device's interfaces
};

enum SIM_SPLIT_FAULT
{
    SIM_SPLIT_NONE = 0,
    SIM_SPLIT_REPEAT = 1,       // continuation 1 is sent twice
    SIM_SPLIT_OUT_OF_ORDER = 2, // a continuation with an out-of-sequence number follows the first frame
};

enum SIM_RESTART_MODE
{
    SIM_RESTART_NORMAL = 0,        // leaves, then comes back after dwRestartReturnMs
    SIM_RESTART_NEVER_LEAVES = 1,  // stays present
    SIM_RESTART_NEVER_RETURNS = 2, // leaves for good
};

struct CSimDeviceConfig
{
    USHORT wVid = 0x1A2C;
    USHORT wPid = 0x1525;
    USHORT wVersion = 0x0100;
    USHORT wUsagePage = 0xFF00;
    USHORT wUsage = 0x0001;
    // Report lengths of both interfaces, report ID byte included. Any value
    // may be set; the device can speak only with 6 to 1025 (17 up for data).
    USHORT wInputLen = 65;
    USHORT wOutputLen = 65;

    bool bInterface1Missing = false;
    SIM_OPEN_REFUSAL nOpenRefusal[2] = {SIM_REFUSE_NONE, SIM_REFUSE_NONE};
    SIM_DETAIL_MODE nDetailMode[2] = {SIM_DETAIL_NORMAL, SIM_DETAIL_NORMAL};
    bool bCapsFail[2] = {false, false}; // HidP_GetCaps fails for that interface
    std::vector<CSimExtraInterface> extras;

    // Protocol faults. Messages count from 0 in each plugged session (the
    // start command is message 0); chunks count from 0.
    bool bRefuseStart = false;         // start response word 1 = -1
    int nNegativePercentAtChunk = -1;  // that chunk's response word 2 = -1 (refused)
    int nReportedPercent = -1;         // >= 0: every data response reports this percent
    int nWrongCodeAtMessage = -1;      // that response carries the other command's code
    int nSilentAtMessage = -1;         // that message gets no response at all
    DWORD dwResponseBytes = 12;        // 1-12: responses carry only their first bytes
    SIM_SPLIT_FAULT nSplitFault = SIM_SPLIT_NONE; // with responses of 3 frames or more
    // After report k (counted from 1 per session) is taken and answered, the
    // device takes nothing for dwStallMs: a client write waits, and one that
    // gives up after its time-out is withdrawn unread, i.e. fails.
    int nStallAtReport = -1;
    DWORD dwStallMs = 0;
    // > 0: the device unplugs for good at this report (counted from 1 per
    // session), unread; from it on it takes no report, so a client write
    // after it waits and fails with the unplug.
    int nVanishAtReport = -1;

    DWORD dwPacingMs = 0; // wait per report received and per report sent
    // Pacing on a schedule instead: each report takes the next slot, one per
    // dwPacingMs, so the waits' overshoot does not add up (as a USB
    // interrupt endpoint serves one report per frame).
    bool bPacingOnDeadlines = false;

    SIM_RESTART_MODE nRestartMode = SIM_RESTART_NORMAL;
    DWORD dwRestartLeaveMs = 50;   // after the last acknowledgement, before leaving
    DWORD dwRestartReturnMs = 300; // absent for this long
};

// What the device saw and answered, over its whole life (all sessions).
struct CSimRecord
{
    LONG nReports = 0;       // output reports received on interface 0
    std::vector<DWORD> frameHeaders; // FRAME_HEADER of each well-sized report, in order
    LONG nMessages = 0;      // complete, well-formed messages
    std::vector<std::string> protocolErrors;
    LONG nStarts = 0;        // start commands accepted
    LONG nChunksAccepted = 0;
    std::vector<int32_t> responseWords; // three words per response message sent (or silenced)
    LONG nResponses = 0;      // response messages sent
    LONG nResponseReports = 0; // input reports sent for them
    LONG nSilenced = 0;       // messages left unanswered on purpose
    // QueryPerformanceCounter when the latest message was left unanswered and
    // when the latest stall began (0: never). The counter is machine-wide, so
    // a test in another process can time a client's waits from these moments.
    LONGLONG llSilencedAt = 0;
    LONGLONG llStalledAt = 0;
    bool bImageComplete = false;
    bool bImageMatches = false; // the received image equals the embedded one byte for byte
    uint32_t dwImageCrc32 = 0;  // CRC-32 of the received image, once complete
    LONG nPlugs = 0;
    LONG nRestarts = 0;       // restarts begun after a complete, matching image
};

// The performance counter now, and the milliseconds from a reading of it
// (the record's) to now.
LONGLONG SimCounterNow();
double SimCounterMsSince(LONGLONG llCounter);

// CRC-32 (the zip polynomial) of a buffer; the record's image digest.
uint32_t SimCrc32(const BYTE* p, size_t cb);

// Counters of the stand-in DLLs on the current bus.
struct CSimCounters
{
    LONG nCalls[SIM_CALL_COUNT] = {};
    LONG nOpenDeviceInfoSets = 0;
    LONG nOpenPreparsedData = 0;
};

CSimCounters SimReadCounters();
void SimResetCounters();

// Gives this process a bus of its own ("p<process id>") unless TOLVANE_SIM_BUS
// is set already; CSimDevice does this on construction.
void SimUsePrivateBus();

class CSimProtocol;

class CSimDevice : private ISimReportSink
{
public:
    explicit CSimDevice(const CSimDeviceConfig& config = CSimDeviceConfig());
    ~CSimDevice(); // unplugs
    CSimDevice(const CSimDevice&) = delete;
    CSimDevice& operator=(const CSimDevice&) = delete;

    // Pipes first, then the bus entries: once Plug returns, every interface opens.
    bool Plug();
    // Bus entries first, then the pipes close: every open handle's I/O fails.
    void Unplug();
    // As after an upgrade, per the restart knobs; returns at once.
    void Restart();
    // True once nCount restarts have run their course: left and come back,
    // or stopped where the knobs say (never left, never came back).
    bool WaitRestartsRun(LONG nCount, DWORD dwTimeoutMs) const;

    bool IsPresent() const;
    bool WaitPresent(bool bPresent, DWORD dwTimeoutMs) const;

    // The device path of interface 0 or 1 / of extra i (empty when not made).
    std::wstring DevicePath(int nInterface) const;
    std::wstring ExtraPath(size_t nExtra) const;

    // Client handles open on interface 0 or 1 right now (0 when unplugged).
    // The device counts an open or a close a moment after the client's call
    // returned: wait for the count expected.
    LONG OpenHandles(int nInterface) const;
    bool WaitOpenHandles(int nInterface, LONG nCount, DWORD dwTimeoutMs) const;
    // Opens of interface 0 or 1 since the last plug; the wait is true when
    // they reached exactly nCount in time.
    LONG Opens(int nInterface) const;
    bool WaitOpens(int nInterface, LONG nCount, DWORD dwTimeoutMs) const;

    CSimRecord Record() const;

private:
    struct CSlot
    {
        std::wstring strPath;
        USHORT wVid, wPid, wVersion, wUsagePage, wUsage, wInputLen, wOutputLen;
        SIM_DETAIL_MODE nDetailMode;
        bool bCapsFail;
        SIM_OPEN_REFUSAL nRefusal;
        ISimReportSink* pSink;
        int nInterface; // 0 or 1 for the device's own, -1 for an extra
        std::unique_ptr<CSimOpenCount> pCount; // the device's life long, over every plug
        std::unique_ptr<CSimPipeServer> pServer;
    };

    void OnReport(const BYTE* pReport, DWORD cbReport) override;
    void BuildSlots();
    void RunControl();
    void RunRestart();
    void Publish(bool bPresent);
    const CSlot* FindSlot(int nInterface) const;

    CSimDeviceConfig m_config;
    LONG m_nOwner;
    std::vector<CSlot> m_slots; // in enumeration order
    std::unique_ptr<CSimProtocol> m_pProtocol;
    CSimRecord m_record;
    mutable std::mutex m_mutexRecord;
    mutable std::recursive_mutex m_mutexPlug; // plug state and the servers
    bool m_bPlugged;
    HANDLE m_hQuit;
    HANDLE m_hRestartWanted;
    HANDLE m_hVanishWanted;
    LONG m_nSessionReports;
    std::atomic<LONG> m_nRestartsRun;
    std::thread m_threadControl; // runs restarts
};
