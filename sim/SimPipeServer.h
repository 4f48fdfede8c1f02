#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Receives the reports that clients write to a simulated interface.
class ISimReportSink
{
public:
    // Called on the server's thread, one call per pipe message (report ID byte first).
    virtual void OnReport(const BYTE* pReport, DWORD cbReport) = 0;

protected:
    ~ISimReportSink() = default;
};

// Which opens of an interface fail with access denied (the pipe's direction).
enum SIM_OPEN_REFUSAL
{
    SIM_REFUSE_NONE = 0,
    SIM_REFUSE_READ = 1,  // opens asking for read access fail (and so the read-write open)
    SIM_REFUSE_WRITE = 2, // opens asking for write access fail (and so the read-write open)
};

enum : DWORD
{
    SIM_PIPE_QUOTA = 64 * 1024, // bytes a client may write ahead of the server's reads
    // Instances listening at once: opens that find every one taken fail as
    // busy, which a real device's opens never do. The tool's wait steps open
    // an interface about 400 times a second, so this many carry its opens
    // through some 2.5 s in which the device's thread gets no processor.
    SIM_LISTEN_POOL = 1024,
};

// The opens of one interface and its client handles open now. The server's
// thread counts them a moment after the client's open or close returned, so
// a reader that expects a count waits for it.
class CSimOpenCount
{
public:
    void Reset();
    void Opened();
    void Closed();
    // Keeps *pOpens equal to the opens counted (0: no longer).
    void Mirror(volatile LONG* pOpens);

    LONG Opens() const;
    LONG Connections() const;
    // Opens only grow: true when they reached exactly nCount in time.
    bool WaitOpens(LONG nCount, DWORD dwTimeoutMs) const;
    // True when nCount handles were open at some moment within the time.
    bool WaitConnections(LONG nCount, DWORD dwTimeoutMs) const;

private:
    template <typename Pred> bool WaitUntil(Pred pred, DWORD dwTimeoutMs) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    LONG m_nOpens = 0;
    LONG m_nConnections = 0;
    volatile LONG* m_pMirror = nullptr;
};

// Serves one simulated interface: a message-mode named pipe that always keeps
// one instance listening for the next open, reads every client's reports and
// writes each input report to every connected client (as a HID device gives
// each open handle its own copy). Stop() closes every instance, so clients'
// pending and later I/O fails as on a gone device.
class CSimPipeServer
{
public:
    // cbInQuota 0 makes every client write wait until the server takes it
    // (so a pause of the reads holds the client's writes pending). pCount,
    // when given, is counted into instead of the server's own and must
    // outlive the server. bPaceOnDeadlines: a report every dwPacingMs on a
    // schedule, not a wait of dwPacingMs after each.
    CSimPipeServer(const std::wstring& strPipeName, SIM_OPEN_REFUSAL nRefusal, DWORD dwPacingMs, ISimReportSink* pSink,
                   DWORD cbInQuota = SIM_PIPE_QUOTA, CSimOpenCount* pCount = nullptr, bool bPaceOnDeadlines = false);
    ~CSimPipeServer();
    CSimPipeServer(const CSimPipeServer&) = delete;
    CSimPipeServer& operator=(const CSimPipeServer&) = delete;

    // The pipe exists once Start returns true.
    bool Start();
    void Stop();

    // Queued from any thread; written on the server's thread, in order.
    void SendReport(const BYTE* pReport, DWORD cbReport);

    // Opens and client handles open now. A write-refused interface gives the
    // server no read to notice a close by, so there a closed handle is
    // counted until the next report sent to it or the stop.
    const CSimOpenCount& OpenCount() const { return *m_pCount; }

    // From the sink's OnReport only: take no report from any client for this
    // long (INFINITE: until the stop). A client write meanwhile stays pending
    // (with cbInQuota 0); one it cancels is withdrawn unread.
    void PauseReads(DWORD dwMs);

private:
    struct CWrite;
    struct CConnection;

    struct CListener
    {
        HANDLE hPipe = INVALID_HANDLE_VALUE;
        OVERLAPPED ov = {};
        bool bConnected = false; // a client came before the listen began
    };

    HANDLE NewInstance();
    bool Listen(CListener* pListener);
    void Run();
    void ListenAgain();
    void OnListenersSignalled();
    void TakeInWaitingOpens();
    void OnConnected(CListener* pListener);
    void OnReadDone(CConnection* pConn);
    bool StartRead(CConnection* pConn);
    void SendQueued();
    void WriteToAll(const std::vector<BYTE>& report);
    void Reap(CConnection* pConn);
    static bool FreeWriteWhenDone(HANDLE hPipe, CWrite* pWrite, bool bWait);
    void Close(CConnection* pConn);
    void ResumeReads();
    void Pace();

    std::wstring m_strPipeName;
    SIM_OPEN_REFUSAL m_nRefusal;
    DWORD m_dwPacingMs;
    bool m_bPaceOnDeadlines;
    LONGLONG m_llNextSlot; // performance counter
    ISimReportSink* m_pSink;
    DWORD m_cbInQuota;
    ULONGLONG m_qwReadsResumeAt;

    HANDLE m_hStop;
    HANDLE m_hQueued;
    // Opens in quick succession each find one ready, also while this thread
    // waits for the processor (SIM_LISTEN_POOL). All share one event, so the
    // pool is not bound by how many handles one wait takes.
    HANDLE m_hListenEvent;
    std::vector<CListener> m_listeners;
    bool m_bListenerMissing = false; // a listen failed: tried again shortly
    std::vector<CConnection*> m_connections;
    std::mutex m_mutexQueue;
    std::deque<std::vector<BYTE>> m_queue;
    std::thread m_thread;
    CSimOpenCount m_ownCount;
    CSimOpenCount* m_pCount;
};
