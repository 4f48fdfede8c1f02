#include "SimPipeServer.h"

#include <algorithm>
#include <chrono>

namespace
{
const DWORD PIPE_BUFFER_BYTES = 64 * 1024;
const DWORD READ_BUFFER_BYTES = 4096;
const int READ_BATCH = 64;

DWORD OpenModeFor(SIM_OPEN_REFUSAL nRefusal)
{
    switch (nRefusal)
    {
    case SIM_REFUSE_READ:
        return PIPE_ACCESS_INBOUND; // clients may only write
    case SIM_REFUSE_WRITE:
        return PIPE_ACCESS_OUTBOUND; // clients may only read
    default:
        return PIPE_ACCESS_DUPLEX;
    }
}
} // namespace

void CSimOpenCount::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nOpens = 0;
    m_nConnections = 0;
    if (m_pMirror != nullptr)
        InterlockedExchange(m_pMirror, 0);
    m_changed.notify_all();
}

void CSimOpenCount::Opened()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nOpens;
    ++m_nConnections;
    if (m_pMirror != nullptr)
        InterlockedExchange(m_pMirror, m_nOpens);
    m_changed.notify_all();
}

void CSimOpenCount::Mirror(volatile LONG* pOpens)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pMirror = pOpens;
    if (m_pMirror != nullptr)
        InterlockedExchange(m_pMirror, m_nOpens);
}

void CSimOpenCount::Closed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nConnections;
    m_changed.notify_all();
}

LONG CSimOpenCount::Opens() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nOpens;
}

LONG CSimOpenCount::Connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nConnections;
}

template <typename Pred> bool CSimOpenCount::WaitUntil(Pred pred, DWORD dwTimeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs), pred);
}

bool CSimOpenCount::WaitOpens(LONG nCount, DWORD dwTimeoutMs) const
{
    WaitUntil([&] { return m_nOpens >= nCount; }, dwTimeoutMs);
    return Opens() == nCount;
}

bool CSimOpenCount::WaitConnections(LONG nCount, DWORD dwTimeoutMs) const
{
    return WaitUntil([&] { return m_nConnections == nCount; }, dwTimeoutMs);
}

// One report on its way to one client, with an event of its own: several
// writes may be pending on one pipe at once.
struct CSimPipeServer::CWrite
{
    OVERLAPPED ov = {};
    std::vector<BYTE> data;
};

struct CSimPipeServer::CConnection
{
    HANDLE hPipe = INVALID_HANDLE_VALUE;
    OVERLAPPED ovRead = {};
    bool bReadPending = false;
    bool bReadDone = false; // the last read completed at once
    bool bPaused = false;   // no read until the pause ends
    DWORD cbSoFar = 0; // bytes of an over-long message already taken
    BYTE buffer[READ_BUFFER_BYTES];
    std::vector<CWrite*> writes;
    bool bGone = false;
};

CSimPipeServer::CSimPipeServer(const std::wstring& strPipeName, SIM_OPEN_REFUSAL nRefusal, DWORD dwPacingMs,
                               ISimReportSink* pSink, DWORD cbInQuota, CSimOpenCount* pCount, bool bPaceOnDeadlines)
    : m_strPipeName(strPipeName), m_nRefusal(nRefusal), m_dwPacingMs(dwPacingMs),
      m_bPaceOnDeadlines(bPaceOnDeadlines), m_llNextSlot(0), m_pSink(pSink),
      m_cbInQuota(cbInQuota), m_qwReadsResumeAt(0),
      m_hStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_hQueued(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hListenEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_listeners(SIM_LISTEN_POOL), m_pCount(pCount != nullptr ? pCount : &m_ownCount)
{
    for (CListener& listener : m_listeners)
        listener.ov.hEvent = m_hListenEvent;
}

CSimPipeServer::~CSimPipeServer()
{
    Stop();
    CloseHandle(m_hListenEvent);
    CloseHandle(m_hQueued);
    CloseHandle(m_hStop);
}

bool CSimPipeServer::Start()
{
    if (m_thread.joinable())
        return true;
    ResetEvent(m_hStop);
    ResetEvent(m_hListenEvent);
    for (CListener& listener : m_listeners)
    {
        if (!Listen(&listener))
        {
            for (CListener& l : m_listeners)
            {
                if (l.hPipe != INVALID_HANDLE_VALUE)
                    CloseHandle(l.hPipe);
                l.hPipe = INVALID_HANDLE_VALUE;
            }
            return false;
        }
    }
    m_bListenerMissing = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CSimPipeServer::Stop()
{
    if (!m_thread.joinable())
        return;
    SetEvent(m_hStop);
    m_thread.join();
}

void CSimPipeServer::SendReport(const BYTE* pReport, DWORD cbReport)
{
    {
        std::lock_guard<std::mutex> lock(m_mutexQueue);
        m_queue.emplace_back(pReport, pReport + cbReport);
    }
    SetEvent(m_hQueued);
}

HANDLE CSimPipeServer::NewInstance()
{
    return CreateNamedPipeW(m_strPipeName.c_str(), OpenModeFor(m_nRefusal) | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                            PIPE_BUFFER_BYTES, m_cbInQuota, 0, nullptr);
}

// Puts a fresh instance up for the next open.
bool CSimPipeServer::Listen(CListener* pListener)
{
    pListener->hPipe = NewInstance();
    if (pListener->hPipe == INVALID_HANDLE_VALUE)
        return false;
    pListener->bConnected = false;
    pListener->ov.Internal = STATUS_PENDING;
    const BOOL bListening = ConnectNamedPipe(pListener->hPipe, &pListener->ov);
    const DWORD dwError = bListening ? ERROR_SUCCESS : GetLastError();
    // Starting the listen cleared the event that all listeners share, maybe
    // just after another one's connect had set it: set it again, so that the
    // next look finds that connect.
    SetEvent(m_hListenEvent);
    if (dwError == ERROR_PIPE_CONNECTED)
        pListener->bConnected = true;
    else if (dwError != ERROR_SUCCESS && dwError != ERROR_IO_PENDING)
    {
        CloseHandle(pListener->hPipe);
        pListener->hPipe = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

void CSimPipeServer::Run()
{
    for (;;)
    {
        std::vector<HANDLE> waits = {m_hStop, m_hQueued, m_hListenEvent};
        const size_t nFirstRead = waits.size();
        std::vector<CConnection*> readers;
        for (CConnection* pConn : m_connections)
        {
            if (pConn->bReadPending && waits.size() < MAXIMUM_WAIT_OBJECTS)
            {
                waits.push_back(pConn->ovRead.hEvent);
                readers.push_back(pConn);
            }
        }
        // A listener that could not be remade is tried again shortly; paused reads resume on time.
        DWORD dwTimeout = m_bListenerMissing ? 10 : INFINITE;
        const ULONGLONG qwNow = GetTickCount64();
        if (m_qwReadsResumeAt > qwNow)
            dwTimeout = static_cast<DWORD>(std::min<ULONGLONG>(dwTimeout, m_qwReadsResumeAt - qwNow));
        else
            ResumeReads();
        const DWORD dwWait = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, dwTimeout);
        if (dwWait == WAIT_OBJECT_0)
            break;
        if (dwWait == WAIT_OBJECT_0 + 1)
            SendQueued();
        else if (dwWait == WAIT_OBJECT_0 + 2)
            OnListenersSignalled();
        else if (dwWait >= WAIT_OBJECT_0 + nFirstRead && dwWait < WAIT_OBJECT_0 + waits.size())
            OnReadDone(readers[dwWait - WAIT_OBJECT_0 - nFirstRead]);
        else if (dwWait == WAIT_FAILED)
            Sleep(1);
        if (GetTickCount64() >= m_qwReadsResumeAt)
            ResumeReads();
        if (m_bListenerMissing)
            ListenAgain();
        for (CConnection* pConn : m_connections)
            Reap(pConn);
    }

    // Gone: every instance closes, so every client's I/O fails from now on.
    while (!m_connections.empty())
        Close(m_connections.back());
    // All listens are cancelled before any is waited for: one by one, each
    // wait would take a turn of the system's timer.
    for (CListener& listener : m_listeners)
    {
        if (listener.hPipe != INVALID_HANDLE_VALUE)
            CancelIoEx(listener.hPipe, &listener.ov);
    }
    for (CListener& listener : m_listeners)
    {
        if (listener.hPipe == INVALID_HANDLE_VALUE)
            continue;
        // The event is shared, so the listen's own status tells when it ended.
        for (int nWait = 0; nWait < 1000 && !listener.bConnected && !HasOverlappedIoCompleted(&listener.ov); ++nWait)
            Sleep(1);
        CloseHandle(listener.hPipe);
        listener.hPipe = INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> lock(m_mutexQueue);
    m_queue.clear();
}

// Only after a listen failed: a look through the whole pool on every turn
// would cost each report its length.
void CSimPipeServer::ListenAgain()
{
    m_bListenerMissing = false;
    for (CListener& listener : m_listeners)
    {
        if (listener.hPipe == INVALID_HANDLE_VALUE && !Listen(&listener))
            m_bListenerMissing = true;
    }
}

// Reset before the look, so that a connect that lands during it signals again.
void CSimPipeServer::OnListenersSignalled()
{
    ResetEvent(m_hListenEvent);
    for (CListener& listener : m_listeners)
    {
        if (listener.hPipe != INVALID_HANDLE_VALUE &&
            (listener.bConnected || HasOverlappedIoCompleted(&listener.ov)))
            OnConnected(&listener);
    }
}

// A handle gets every report that goes out after its open returned, as on a
// device. Opens that came while this thread was busy are taken in before a
// report goes out: the wait would serve the queued report first.
void CSimPipeServer::TakeInWaitingOpens()
{
    if (WaitForSingleObject(m_hListenEvent, 0) == WAIT_OBJECT_0)
        OnListenersSignalled();
}

void CSimPipeServer::OnConnected(CListener* pListener)
{
    DWORD dw = 0;
    HANDLE hPipe = pListener->hPipe;
    pListener->hPipe = INVALID_HANDLE_VALUE;
    if (!pListener->bConnected && !GetOverlappedResult(hPipe, &pListener->ov, &dw, FALSE) &&
        GetLastError() != ERROR_PIPE_CONNECTED)
        CloseHandle(hPipe);
    else
    {
        auto* pConn = new CConnection();
        pConn->hPipe = hPipe;
        pConn->ovRead.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_connections.push_back(pConn);
        m_pCount->Opened();
        if (m_nRefusal != SIM_REFUSE_WRITE && !StartRead(pConn))
            Close(pConn);
    }
    if (!Listen(pListener))
        m_bListenerMissing = true;
}

bool CSimPipeServer::StartRead(CConnection* pConn)
{
    BYTE* pAt = pConn->buffer + (pConn->cbSoFar < READ_BUFFER_BYTES ? pConn->cbSoFar : 0);
    const DWORD cbRoom = pConn->cbSoFar < READ_BUFFER_BYTES ? READ_BUFFER_BYTES - pConn->cbSoFar : READ_BUFFER_BYTES;
    pConn->bReadPending = true;
    pConn->bReadDone = ReadFile(pConn->hPipe, pAt, cbRoom, nullptr, &pConn->ovRead) != FALSE;
    if (!pConn->bReadDone)
    {
        const DWORD dwError = GetLastError();
        if (dwError != ERROR_IO_PENDING && dwError != ERROR_MORE_DATA)
        {
            pConn->bReadPending = false;
            return false;
        }
    }
    return true;
}

void CSimPipeServer::OnReadDone(CConnection* pConn)
{
    // Reports the client has queued already are taken without another wait.
    for (int nBatch = 0; nBatch < READ_BATCH; ++nBatch)
    {
        DWORD cbRead = 0;
        pConn->bReadPending = false;
        if (!GetOverlappedResult(pConn->hPipe, &pConn->ovRead, &cbRead, FALSE))
        {
            if (GetLastError() != ERROR_MORE_DATA)
            {
                Close(pConn); // the client closed its handle
                return;
            }
            // An over-long message: keep its head, count the rest, and read on.
            pConn->cbSoFar += cbRead;
        }
        else
        {
            const DWORD cbMessage = pConn->cbSoFar + cbRead;
            pConn->cbSoFar = 0;
            if (m_pSink != nullptr)
                m_pSink->OnReport(pConn->buffer, cbMessage < READ_BUFFER_BYTES ? cbMessage : READ_BUFFER_BYTES);
            Pace();
        }
        if (GetTickCount64() < m_qwReadsResumeAt)
        {
            pConn->bPaused = true;
            return;
        }
        if (!StartRead(pConn))
        {
            Close(pConn);
            return;
        }
        if (!pConn->bReadDone)
            return;
    }
}

void CSimPipeServer::SendQueued()
{
    for (;;)
    {
        std::vector<BYTE> report;
        {
            std::lock_guard<std::mutex> lock(m_mutexQueue);
            if (m_queue.empty())
                return;
            report.swap(m_queue.front());
            m_queue.pop_front();
        }
        Pace();
        TakeInWaitingOpens();
        WriteToAll(report);
        for (size_t i = m_connections.size(); i-- > 0;)
        {
            if (m_connections[i]->bGone)
                Close(m_connections[i]);
        }
    }
}

void CSimPipeServer::WriteToAll(const std::vector<BYTE>& report)
{
    if (m_nRefusal == SIM_REFUSE_READ)
        return; // nobody can read this interface
    for (CConnection* pConn : m_connections)
    {
        if (pConn->bGone)
            continue;
        auto* pWrite = new CWrite();
        pWrite->data = report;
        pWrite->ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (pWrite->ov.hEvent != nullptr &&
            (WriteFile(pConn->hPipe, pWrite->data.data(), static_cast<DWORD>(pWrite->data.size()), nullptr, &pWrite->ov) ||
             GetLastError() == ERROR_IO_PENDING))
            pConn->writes.push_back(pWrite); // reaped once the client has taken it
        else
        {
            if (pWrite->ov.hEvent != nullptr)
                CloseHandle(pWrite->ov.hEvent);
            delete pWrite;
            if (m_nRefusal == SIM_REFUSE_WRITE)
                pConn->bGone = true; // no read of ours will notice it
        }
    }
}

void CSimPipeServer::Reap(CConnection* pConn)
{
    auto it = pConn->writes.begin();
    while (it != pConn->writes.end())
    {
        if (FreeWriteWhenDone(pConn->hPipe, *it, false))
            it = pConn->writes.erase(it);
        else
            ++it;
    }
}

// Frees the record once its own write has ended (waiting for that when
// bWait): the system writes the write's outcome into it until then.
bool CSimPipeServer::FreeWriteWhenDone(HANDLE hPipe, CWrite* pWrite, bool bWait)
{
    DWORD dw = 0;
    if (bWait)
        GetOverlappedResult(hPipe, &pWrite->ov, &dw, TRUE);
    if (!HasOverlappedIoCompleted(&pWrite->ov))
        return false;
    CloseHandle(pWrite->ov.hEvent);
    delete pWrite;
    return true;
}

void CSimPipeServer::Close(CConnection* pConn)
{
    CancelIoEx(pConn->hPipe, nullptr);
    DWORD dw = 0;
    if (pConn->bReadPending)
        GetOverlappedResult(pConn->hPipe, &pConn->ovRead, &dw, TRUE);
    for (CWrite* pWrite : pConn->writes)
        FreeWriteWhenDone(pConn->hPipe, pWrite, true); // one that never ends stays allocated
    CloseHandle(pConn->hPipe);
    CloseHandle(pConn->ovRead.hEvent);
    for (size_t i = 0; i < m_connections.size(); ++i)
    {
        if (m_connections[i] == pConn)
        {
            m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    delete pConn;
    m_pCount->Closed();
}

void CSimPipeServer::PauseReads(DWORD dwMs)
{
    m_qwReadsResumeAt = dwMs == INFINITE ? ~0ull : GetTickCount64() + dwMs;
}

void CSimPipeServer::ResumeReads()
{
    for (size_t i = m_connections.size(); i-- > 0;)
    {
        CConnection* pConn = m_connections[i];
        if (!pConn->bPaused)
            continue;
        pConn->bPaused = false;
        if (!StartRead(pConn))
            Close(pConn);
    }
}

void CSimPipeServer::Pace()
{
    if (m_dwPacingMs == 0)
        return;
    if (!m_bPaceOnDeadlines)
    {
        WaitForSingleObject(m_hStop, m_dwPacingMs);
        return;
    }
    // Slots one period apart, as the frames of a bus: the next report waits
    // for the next slot. A client a whole period late or more starts the
    // schedule again from now; the waits end at slots, not after a length, so
    // a wait that overshoots does not delay the reports after it.
    LARGE_INTEGER freq, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&now);
    const LONGLONG llPeriod = freq.QuadPart * m_dwPacingMs / 1000;
    if (now.QuadPart - m_llNextSlot >= llPeriod)
        m_llNextSlot = now.QuadPart;
    m_llNextSlot += llPeriod;
    for (;;)
    {
        QueryPerformanceCounter(&now);
        const LONGLONG llLeftMs = (m_llNextSlot - now.QuadPart) * 1000 / freq.QuadPart;
        if (now.QuadPart >= m_llNextSlot)
            return;
        // The system's sleeps are coarse: sleep most of the way, spin the rest.
        if (WaitForSingleObject(m_hStop, llLeftMs > 2 ? static_cast<DWORD>(llLeftMs - 2) : 0) == WAIT_OBJECT_0)
            return;
    }
}
