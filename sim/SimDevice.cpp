/*
 * Runs a simulated HID device whose interfaces appear on the shared simulated bus. The constructor
 * moves the process onto a private bus, builds one slot per interface and starts a control thread.
 * Plug starts one pipe server per slot and then publishes the slots into free bus entries under
 * the bus lock; Unplug withdraws the entries and then stops the servers. Reports on interface 0
 * reach OnReport, which feeds the protocol object under m_mutexRecord and sends its responses back
 * through the same server. Restarts and vanishes are handed to the control thread by events.
 */
#include "SimDevice.h"

#include "SimProtocol.h"
#include "FirmwareImage.h"

#include <cwchar>

namespace
{
const wchar_t HID_CLASS_SUFFIX[] = L"{4d1e55b2-f16f-11cf-88cb-001111000030}";

// With bus "p42", instance 3, VID 0x1a2c, PID 0x1525, nMi 0 and nCol -1, this yields
// \\.\pipe\tolvane-sim-p42-hid#vid_1a2c&pid_1525&mi_00#7&3&0&0000# followed by the class suffix.
std::wstring MakePath(LONG nInstance, USHORT wVid, USHORT wPid, int nMi, int nCol)
{
    wchar_t szBus[SIM_BUS_NAME_CHARS];
    SimBusName(szBus, SIM_BUS_NAME_CHARS);
    wchar_t szPath[SIM_PATH_CHARS];
    int n = swprintf(szPath, SIM_PATH_CHARS, L"\\\\.\\pipe\\tolvane-sim-%ls-hid#vid_%04x&pid_%04x", szBus, wVid, wPid);
    if (nMi >= 0)
        n += swprintf(szPath + n, SIM_PATH_CHARS - n, L"&mi_%02x", nMi);
    if (nCol >= 0)
        n += swprintf(szPath + n, SIM_PATH_CHARS - n, L"&col%02x", nCol);
    swprintf(szPath + n, SIM_PATH_CHARS - n, L"#7&%lx&0&0000#%ls", static_cast<unsigned long>(nInstance), HID_CLASS_SUFFIX);
    return szPath;
}

// The bus lives in shared memory that other processes change: it is looked
// at until it says so.
template <typename Pred> bool PollUntil(Pred pred, DWORD dwTimeoutMs)
{
    const ULONGLONG qwEnd = GetTickCount64() + dwTimeoutMs;
    // The predicate is tested before the deadline, so an already true condition succeeds even with
    // a zero time-out.
    while (!pred())
    {
        if (GetTickCount64() >= qwEnd)
            return false;
        Sleep(5);
    }
    return true;
}
} // namespace

void SimUsePrivateBus()
{
    wchar_t sz[SIM_BUS_NAME_CHARS];
    // A bus name already in the environment is kept, so a test can put several devices, or a
    // separate device process, on one bus.
    if (GetEnvironmentVariableW(SIM_BUS_ENV, sz, SIM_BUS_NAME_CHARS) != 0)
        return;
    swprintf(sz, SIM_BUS_NAME_CHARS, L"p%lu", GetCurrentProcessId());
    SetEnvironmentVariableW(SIM_BUS_ENV, sz);
}

CSimCounters SimReadCounters()
{
    CSimCounters counters;
    // When the bus cannot be mapped, the counters stay all zero.
    if (SIM_BUS_STATE* pState = SimBusState())
    {
        for (int i = 0; i < SIM_CALL_COUNT; ++i)
            counters.nCalls[i] = pState->nCalls[i];
        counters.nOpenDeviceInfoSets = pState->nOpenDeviceInfoSets;
        counters.nOpenPreparsedData = pState->nOpenPreparsedData;
    }
    return counters;
}

void SimResetCounters()
{
    if (SIM_BUS_STATE* pState = SimBusState())
    {
        // Only the call counts are cleared; the open device-info-set and preparsed-data counts are
        // left as they are.
        for (LONG& n : pState->nCalls)
            InterlockedExchange(&n, 0);
    }
}

CSimDevice::CSimDevice(const CSimDeviceConfig& config)
    : m_config(config), m_nOwner(0), m_bPlugged(false), m_hQuit(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hRestartWanted(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hVanishWanted(CreateEventW(nullptr, FALSE, FALSE, nullptr)), m_nSessionReports(0), m_nRestartsRun(0)
{
    // This must come before BuildSlots, because both the paths and the owner and instance numbers
    // depend on the bus name.
    SimUsePrivateBus();
    m_pProtocol.reset(new CSimProtocol(m_config, g_firmwareImage, FIRMWARE_IMAGE_SIZE, &m_record));
    BuildSlots();
    // The thread starts last, so it only ever sees a fully built object.
    m_threadControl = std::thread([this] { RunControl(); });
}

CSimDevice::~CSimDevice()
{
    // Stopping and joining the control thread first means no restart can race the final Unplug.
    // The events are closed only after the join, because that thread waits on them.
    SetEvent(m_hQuit);
    m_threadControl.join();
    Unplug();
    CloseHandle(m_hVanishWanted);
    CloseHandle(m_hRestartWanted);
    CloseHandle(m_hQuit);
}

void CSimDevice::BuildSlots()
{
    SIM_BUS_STATE* pState = SimBusState();
    LONG nInstance = 1;
    if (pState != nullptr)
    {
        // These are shared counters on the bus, so each device on one bus gets its own owner
        // number and instance number.
        m_nOwner = InterlockedIncrement(&pState->nNextOwner);
        nInstance = InterlockedIncrement(&pState->nNextInstance);
    }
    auto addExtra = [&](const CSimExtraInterface& extra, LONG nExtra)
    {
        // Extras get instance*100 plus their one-based index in config.extras, e.g. instance 3 and
        // extra 1 give 301, written in the path as hex "12d".
        CSlot slot{MakePath(nInstance * 100 + nExtra, extra.wVid, extra.wPid, extra.nMi, extra.nCol),
                   extra.wVid, extra.wPid, extra.wVersion, extra.wUsagePage, extra.wUsage, extra.wInputLen,
                   extra.wOutputLen, SIM_DETAIL_NORMAL, false, SIM_REFUSE_NONE, nullptr, -1,
                   std::unique_ptr<CSimOpenCount>(new CSimOpenCount()), nullptr};
        m_slots.push_back(std::move(slot));
    };
    for (size_t i = 0; i < m_config.extras.size(); ++i)
    {
        if (m_config.extras[i].bBeforeDevice)
            addExtra(m_config.extras[i], static_cast<LONG>(i + 1));
    }
    for (int nInterface = 0; nInterface < 2; ++nInterface)
    {
        if (nInterface == 1 && m_config.bInterface1Missing)
            continue;
        // Only interface 0 gets this device as its report sink; interface 1 only accepts opens.
        // Slot order here is the order in which Publish fills the bus.
        CSlot slot{MakePath(nInstance, m_config.wVid, m_config.wPid, nInterface, -1), m_config.wVid, m_config.wPid,
                   m_config.wVersion, m_config.wUsagePage, m_config.wUsage, m_config.wInputLen, m_config.wOutputLen,
                   m_config.nDetailMode[nInterface], m_config.bCapsFail[nInterface], m_config.nOpenRefusal[nInterface],
                   nInterface == 0 ? static_cast<ISimReportSink*>(this) : nullptr, nInterface,
                   std::unique_ptr<CSimOpenCount>(new CSimOpenCount()), nullptr};
        m_slots.push_back(std::move(slot));
    }
    for (size_t i = 0; i < m_config.extras.size(); ++i)
    {
        if (!m_config.extras[i].bBeforeDevice)
            addExtra(m_config.extras[i], static_cast<LONG>(i + 1));
    }
}

bool CSimDevice::Plug()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutexPlug);
    // A second Plug while plugged does nothing, so the session counters are not reset.
    if (m_bPlugged)
        return true;
    {
        std::lock_guard<std::mutex> lockRecord(m_mutexRecord);
        // The protocol state and the session report count restart with each plug, which makes the
        // per-session fault knobs count from the new session.
        m_pProtocol->Reset();
        ++m_record.nPlugs;
        m_nSessionReports = 0;
    }
    for (CSlot& slot : m_slots)
    {
        // Writes are held pending only where a stall or the vanish must be
        // able to make them fail; elsewhere the pipe takes them ahead.
        const bool bHoldWrites = m_config.nStallAtReport > 0 || m_config.nVanishAtReport > 0;
        // A zero inbound quota applies only to interface 0 when a stall or vanish is configured.
        const DWORD cbInQuota = slot.nInterface == 0 && bHoldWrites ? 0 : static_cast<DWORD>(SIM_PIPE_QUOTA);
        slot.pCount->Reset();
        slot.pServer.reset(new CSimPipeServer(slot.strPath, slot.nRefusal, m_config.dwPacingMs, slot.pSink, cbInQuota,
                                              slot.pCount.get(), m_config.bPacingOnDeadlines));
        if (!slot.pServer->Start())
        {
            // If any server fails to start, every server already started is dropped too, and
            // nothing is published.
            for (CSlot& s : m_slots)
                s.pServer.reset();
            return false;
        }
    }
    m_bPlugged = true;
    // The pipes exist before the bus entries appear, so a client that finds an entry can open it.
    Publish(true);
    return true;
}

void CSimDevice::Unplug()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutexPlug);
    if (!m_bPlugged)
        return;
    // Entries go first, so enumeration stops listing the interfaces before their pipes close.
    Publish(false);
    // Every server stops before any is destroyed: interface 0's thread sends through its own.
    for (CSlot& slot : m_slots)
        slot.pServer->Stop();
    for (CSlot& slot : m_slots)
        slot.pServer.reset();
    m_bPlugged = false;
}

// Takes the lowest free slots of the bus, in the device's order; or frees them.
void CSimDevice::Publish(bool bPresent)
{
    SIM_BUS_STATE* pState = SimBusState();
    if (pState == nullptr)
        return;
    CSimBusLock lock;
    for (CSlot& slot : m_slots)
        slot.pCount->Mirror(nullptr);
    for (SIM_INTERFACE_ENTRY& entry : pState->interfaces)
    {
        // The device's own old entries are always cleared, whether it is plugging or unplugging.
        if (entry.nOwner == m_nOwner)
            entry = SIM_INTERFACE_ENTRY();
    }
    if (!bPresent)
        return;
    size_t nNext = 0;
    // Entries are filled lowest first. If another device holds entries 0 and 2, a device with two
    // slots gets 1 and 3. Slots beyond the free entries stay unlisted.
    for (SIM_INTERFACE_ENTRY& entry : pState->interfaces)
    {
        if (nNext == m_slots.size())
            break;
        if (entry.nOwner != 0)
            continue;
        const CSlot& slot = m_slots[nNext++];
        entry.nOwner = m_nOwner;
        entry.nDetailMode = slot.nDetailMode;
        entry.bCapsFail = slot.bCapsFail;
        entry.wVid = slot.wVid;
        entry.wPid = slot.wPid;
        entry.wVersion = slot.wVersion;
        entry.wUsagePage = slot.wUsagePage;
        entry.wUsage = slot.wUsage;
        entry.wInputLen = slot.wInputLen;
        entry.wOutputLen = slot.wOutputLen;
        wcsncpy(entry.szPath, slot.strPath.c_str(), SIM_PATH_CHARS - 1);
        entry.bPresent = TRUE;
        // The open count now also writes into the entry's nOpensTaken, where clients reading the
        // bus can see it.
        slot.pCount->Mirror(&entry.nOpensTaken);
    }
}

void CSimDevice::Restart()
{
    // The event auto-resets, so several calls made before the control thread wakes merge into one
    // restart.
    SetEvent(m_hRestartWanted);
}

bool CSimDevice::WaitRestartsRun(LONG nCount, DWORD dwTimeoutMs) const
{
    return PollUntil([&] { return m_nRestartsRun >= nCount; }, dwTimeoutMs);
}

void CSimDevice::RunControl()
{
    const HANDLE waits[3] = {m_hQuit, m_hRestartWanted, m_hVanishWanted};
    for (;;)
    {
        // When several events are set, the lowest index is reported, so quit takes precedence. Any
        // other result, including a failed wait, ends the loop.
        const DWORD dwWait = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
        if (dwWait == WAIT_OBJECT_0 + 1)
        {
            RunRestart();
            ++m_nRestartsRun;
        }
        else if (dwWait == WAIT_OBJECT_0 + 2)
            Unplug();
        else
            break;
    }
}

void CSimDevice::RunRestart()
{
    if (m_config.nRestartMode == SIM_RESTART_NEVER_LEAVES)
        return;
    // Waiting on m_hQuit serves as a sleep that the destructor can cut short. With the defaults
    // the device leaves after 50 ms and returns 300 ms later.
    if (WaitForSingleObject(m_hQuit, m_config.dwRestartLeaveMs) == WAIT_OBJECT_0)
        return;
    Unplug();
    // A restart that never leaves or never returns still counts as run.
    if (m_config.nRestartMode == SIM_RESTART_NEVER_RETURNS)
        return;
    if (WaitForSingleObject(m_hQuit, m_config.dwRestartReturnMs) == WAIT_OBJECT_0)
        return;
    Plug();
}

void CSimDevice::OnReport(const BYTE* pReport, DWORD cbReport)
{
    std::vector<std::vector<BYTE>> responses;
    bool bRestart = false;
    {
        std::lock_guard<std::mutex> lock(m_mutexRecord);
        // The report that makes the count leaves unread, as if the device went mid-transfer.
        ++m_nSessionReports;
        // With nVanishAtReport 3, reports 1 and 2 are answered. Report 3 pauses reads for good and
        // signals the vanish, and any later report just returns.
        if (m_config.nVanishAtReport > 0 && m_nSessionReports >= m_config.nVanishAtReport)
        {
            // Nothing more is taken: the next write waits until the unplug fails it.
            if (m_nSessionReports == m_config.nVanishAtReport)
            {
                FindSlot(0)->pServer->PauseReads(INFINITE);
                SetEvent(m_hVanishWanted);
            }
            return;
        }
        m_pProtocol->OnReport(pReport, cbReport, &responses);
        bRestart = m_pProtocol->TakeRestartRequest();
        if (bRestart)
            ++m_record.nRestarts;
    }
    const CSlot* pSlot = FindSlot(0);
    // Responses are sent outside m_mutexRecord, so a slow pipe does not hold up Record().
    for (const std::vector<BYTE>& report : responses)
        pSlot->pServer->SendReport(report.data(), static_cast<DWORD>(report.size()));
    // The stall is tested after the answer is sent. The default of -1 never matches, because the
    // count starts at 1.
    if (m_nSessionReports == m_config.nStallAtReport)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutexRecord);
            m_record.llStalledAt = SimCounterNow();
        }
        pSlot->pServer->PauseReads(m_config.dwStallMs);
    }
    // Not from this thread: leaving stops the very server that runs it.
    if (bRestart)
        Restart();
}

bool CSimDevice::IsPresent() const
{
    SIM_BUS_STATE* pState = SimBusState();
    if (pState == nullptr)
        return false;
    CSimBusLock lock;
    for (const SIM_INTERFACE_ENTRY& entry : pState->interfaces)
    {
        // One present entry of its own is enough to count as present.
        if (entry.nOwner == m_nOwner && entry.bPresent)
            return true;
    }
    return false;
}

bool CSimDevice::WaitPresent(bool bPresent, DWORD dwTimeoutMs) const
{
    // The bus is polled, because other processes and the control thread change presence.
    return PollUntil([&] { return IsPresent() == bPresent; }, dwTimeoutMs);
}

const CSimDevice::CSlot* CSimDevice::FindSlot(int nInterface) const
{
    for (const CSlot& slot : m_slots)
    {
        // The first match wins. FindSlot(1) is null when interface 1 is missing, and FindSlot(-1)
        // finds the first extra in slot order.
        if (slot.nInterface == nInterface)
            return &slot;
    }
    return nullptr;
}

std::wstring CSimDevice::DevicePath(int nInterface) const
{
    const CSlot* pSlot = FindSlot(nInterface);
    return pSlot != nullptr ? pSlot->strPath : std::wstring();
}

std::wstring CSimDevice::ExtraPath(size_t nExtra) const
{
    size_t n = 0;
    for (const CSlot& slot : m_slots)
    {
        // Extras are counted in slot order, which puts bBeforeDevice extras first. With
        // config.extras {A, B} and only B marked before, ExtraPath(0) is B.
        if (slot.nInterface == -1 && n++ == nExtra)
            return slot.strPath;
    }
    return std::wstring();
}

// The counts live as long as the device, so a restart that replaces the
// servers meanwhile leaves a waiter alone.
LONG CSimDevice::OpenHandles(int nInterface) const
{
    const CSlot* pSlot = FindSlot(nInterface);
    return pSlot != nullptr ? pSlot->pCount->Connections() : 0;
}

LONG CSimDevice::Opens(int nInterface) const
{
    const CSlot* pSlot = FindSlot(nInterface);
    return pSlot != nullptr ? pSlot->pCount->Opens() : 0;
}

bool CSimDevice::WaitOpenHandles(int nInterface, LONG nCount, DWORD dwTimeoutMs) const
{
    const CSlot* pSlot = FindSlot(nInterface);
    // With no such slot, the wait succeeds only when zero is expected.
    return pSlot != nullptr ? pSlot->pCount->WaitConnections(nCount, dwTimeoutMs) : nCount == 0;
}

bool CSimDevice::WaitOpens(int nInterface, LONG nCount, DWORD dwTimeoutMs) const
{
    const CSlot* pSlot = FindSlot(nInterface);
    return pSlot != nullptr ? pSlot->pCount->WaitOpens(nCount, dwTimeoutMs) : nCount == 0;
}

CSimRecord CSimDevice::Record() const
{
    std::lock_guard<std::mutex> lock(m_mutexRecord);
    // Returns a copy taken under the lock, so the caller never reads it while the server thread
    // writes.
    return m_record;
}
