/*
 * Builds the two hand-driven test interfaces on named pipes whose names carry this process's id,
 * so test processes running side by side never share a pipe. CRawInterface hands its pipe to a
 * CSimPipeServer with itself as the report sink, and stores each output report under a mutex while
 * waking waiters. CUnopenableInterface creates a single-instance pipe, occupies that instance with
 * its own client handle, then claims a free entry on the private simulated bus so the device shows
 * up listed yet cannot be opened.
 */
#include "RawInterface.h"

#include "sim/SimDevice.h"

#include <chrono>
#include <cwchar>

namespace
{
const DWORD WAIT_MS = 5000;

std::wstring PipePath(const wchar_t* pszName, int nMi)
{
    wchar_t sz[SIM_PATH_CHARS];
    // Example: process 1234, name L"raw", nMi 1 gives
    // \\.\pipe\tolvane-rawtest-1234-raw\hid#vid_1a2c&pid_1525&mi_01#0.
    swprintf(sz, SIM_PATH_CHARS, L"\\\\.\\pipe\\tolvane-rawtest-%lu-%ls\\hid#vid_1a2c&pid_1525&mi_%02x#0",
             static_cast<unsigned long>(GetCurrentProcessId()), pszName, nMi);
    return sz;
}
} // namespace

CRawInterface::CRawInterface(const wchar_t* pszName, int nMi)
    : m_strPath(PipePath(pszName, nMi)), m_server(m_strPath, SIM_REFUSE_NONE, 0, this)
{
}

void CRawInterface::Send(const std::vector<BYTE>& report)
{
    m_server.SendReport(report.data(), static_cast<DWORD>(report.size()));
}

std::vector<std::vector<BYTE>> CRawInterface::Received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool CRawInterface::WaitConnections(LONG nCount)
{
    return m_server.OpenCount().WaitConnections(nCount, WAIT_MS);
}

bool CRawInterface::WaitReceived(size_t nCount)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked under the lock before any wait, so reports that arrived earlier
    // count; false means fewer than nCount came within 5000 ms.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] { return m_received.size() >= nCount; });
}

void CRawInterface::OnReport(const BYTE* pReport, DWORD cbReport)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.emplace_back(pReport, pReport + cbReport);
    // notify_all, so every waiter rechecks its own count.
    m_arrived.notify_all();
}

CUnopenableInterface::CUnopenableInterface(int nMi)
    : m_strPath(PipePath(L"unopenable", nMi)), m_hServer(INVALID_HANDLE_VALUE), m_hHolder(INVALID_HANDLE_VALUE),
      m_nOwner(0)
{
    // One instance at most: once m_hHolder connects, any further open of this path finds the pipe
    // busy.
    m_hServer = CreateNamedPipeW(m_strPath.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 4096, 4096,
                                 0, nullptr);
    if (m_hServer == INVALID_HANDLE_VALUE)
        return;
    m_hHolder = CreateFileW(m_strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // On any failure from here on m_nOwner stays 0, so Listed() reports false and the destructor
    // touches no bus entry.
    if (m_hHolder == INVALID_HANDLE_VALUE)
        return;

    SimUsePrivateBus();
    SIM_BUS_STATE* pState = SimBusState();
    if (pState == nullptr)
        return;
    CSimBusLock lock;
    for (SIM_INTERFACE_ENTRY& entry : pState->interfaces)
    {
        // The first entry without an owner is taken; with none free the pipe stays unlisted.
        if (entry.nOwner != 0)
            continue;
        entry = SIM_INTERFACE_ENTRY();
        // A fresh number from the bus's shared counter marks the entry, so the destructor clears
        // only this one.
        m_nOwner = InterlockedIncrement(&pState->nNextOwner);
        entry.nOwner = m_nOwner;
        entry.wVid = 0x1A2C;
        entry.wPid = 0x1525;
        entry.wInputLen = 65;
        entry.wOutputLen = 65;
        wcsncpy(entry.szPath, m_strPath.c_str(), SIM_PATH_CHARS - 1);
        entry.bPresent = TRUE;
        break;
    }
}

CUnopenableInterface::~CUnopenableInterface()
{
    if (m_nOwner != 0)
    {
        if (SIM_BUS_STATE* pState = SimBusState())
        {
            CSimBusLock lock;
            for (SIM_INTERFACE_ENTRY& entry : pState->interfaces)
            {
                if (entry.nOwner == m_nOwner)
                    entry = SIM_INTERFACE_ENTRY();
            }
        }
    }
    if (m_hHolder != INVALID_HANDLE_VALUE)
        CloseHandle(m_hHolder);
    if (m_hServer != INVALID_HANDLE_VALUE)
        CloseHandle(m_hServer);
}
