/*
 * Serves a message-mode named pipe from one worker thread. The first LISTENERS slots each hold an
 * instance waiting in an overlapped connect; once an instance is opened, its handle moves to a
 * free connection slot, where an overlapped read runs. The worker waits on the stop event plus
 * each live slot's ov event. A listener's event leads to TakeConnections, which moves connected
 * instances and listens again. A connection's event leads to OnReadable, which passes each whole
 * message through Echo to every other connection and starts the next read. Start must come before
 * any open, and Stop (also called by the destructor) joins the worker, which closes every instance
 * as it exits.
 */
#include "EchoInterface.h"

namespace
{
const DWORD PIPE_BUFFER_BYTES = 64 * 1024;
// How long Echo waits on one pending write before dropping that connection.
const DWORD WRITE_WAIT_MS = 1000;

HANDLE NewEvent()
{
    // The event is manual-reset and starts clear, so once signaled it stays signaled until it is
    // reset.
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}
} // namespace

// Each slot gets its two events once, for the object's lifetime. Pipe handles later move between
// slots, but the events stay with their slot.
CEchoInterface::CEchoInterface(const std::wstring& strPath) : m_strPath(strPath), m_hStop(NewEvent())
{
    for (CSlot& slot : m_slots)
    {
        slot.ov.hEvent = NewEvent();
        slot.ovWrite.hEvent = NewEvent();
    }
}

CEchoInterface::~CEchoInterface()
{
    Stop();
    for (CSlot& slot : m_slots)
    {
        CloseHandle(slot.ov.hEvent);
        CloseHandle(slot.ovWrite.hEvent);
    }
    CloseHandle(m_hStop);
}

bool CEchoInterface::Start()
{
    if (m_thread.joinable())
        return true;
    // Clears the signal left by an earlier Stop, which would otherwise end the new worker at once.
    ResetEvent(m_hStop);
    for (size_t i = 0; i < LISTENERS; ++i)
    {
        if (!Listen(m_slots[i]))
        {
            // Drop skips slots that hold no instance, so this closes only the listeners made so
            // far.
            for (CSlot& slot : m_slots)
                Drop(slot);
            return false;
        }
    }
    // The worker starts only after every listener exists, so any open made after Start returns
    // finds an instance.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CEchoInterface::Stop()
{
    if (!m_thread.joinable())
        return;
    // The worker must be joined before the destructor closes the events it waits on.
    SetEvent(m_hStop);
    m_thread.join();
}

// A fresh instance waiting for the next open.
bool CEchoInterface::Listen(CSlot& listener)
{
    listener.hPipe = CreateNamedPipeW(m_strPath.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                      PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, 0, nullptr);
    if (listener.hPipe == INVALID_HANDLE_VALUE)
        return false;
    listener.bConnected = false;
    listener.bPending = true;
    if (ConnectNamedPipe(listener.hPipe, &listener.ov))
        return true;
    const DWORD dwError = GetLastError();
    listener.bPending = dwError == ERROR_IO_PENDING;
    if (dwError == ERROR_PIPE_CONNECTED) // the client came first: no completion will signal it
    {
        listener.bConnected = true;
        SetEvent(listener.ov.hEvent);
        return true;
    }
    if (dwError == ERROR_IO_PENDING)
        return true;
    // Any other error has already set bPending to false, so Drop closes the instance without
    // waiting.
    Drop(listener);
    return false;
}

void CEchoInterface::Run()
{
    for (;;)
    {
        // Opens come first: a client opens its reading handle before it writes a report.
        HANDLE waits[1 + SLOTS] = {m_hStop};
        CSlot* slots[1 + SLOTS] = {nullptr};
        DWORD nWaits = 1;
        for (CSlot& slot : m_slots)
        {
            // A listener whose last Listen failed is not waited on here. It gets another try only
            // when some other listener fires.
            if (slot.hPipe == INVALID_HANDLE_VALUE)
                continue;
            slots[nWaits] = &slot;
            waits[nWaits++] = slot.ov.hEvent;
        }
        const DWORD dwWait = WaitForMultipleObjects(nWaits, waits, FALSE, INFINITE);
        if (dwWait == WAIT_OBJECT_0)
            break;
        // An index into the first LISTENERS slots means an open; any other in-range index means a
        // connection's read.
        const DWORD nIndex = dwWait - WAIT_OBJECT_0;
        // Results outside the array, such as WAIT_FAILED, lead to a short sleep and another wait.
        if (nIndex >= nWaits)
            Sleep(1);
        else if (slots[nIndex] < m_slots + LISTENERS)
            TakeConnections();
        else
            OnReadable(*slots[nIndex]);
    }
    for (CSlot& slot : m_slots)
        Drop(slot);
}

// Every open that has come, each with a read started; the listeners renewed.
void CEchoInterface::TakeConnections()
{
    for (size_t i = 0; i < LISTENERS; ++i)
    {
        CSlot& listener = m_slots[i];
        if (listener.hPipe != INVALID_HANDLE_VALUE && WaitForSingleObject(listener.ov.hEvent, 0) != WAIT_OBJECT_0)
            continue;
        DWORD dw = 0;
        const bool bConnected = listener.hPipe != INVALID_HANDLE_VALUE &&
                                (listener.bConnected || GetOverlappedResult(listener.hPipe, &listener.ov, &dw, FALSE) ||
                                 GetLastError() == ERROR_PIPE_CONNECTED);
        listener.bPending = false;
        CSlot* pFree = nullptr;
        // Looks for the first free connection slot. When all 16 are taken, the new client's
        // instance is closed instead.
        for (size_t j = LISTENERS; j < SLOTS && pFree == nullptr; ++j)
            pFree = m_slots[j].hPipe == INVALID_HANDLE_VALUE ? &m_slots[j] : nullptr;
        if (bConnected && pFree != nullptr)
        {
            // The read then uses pFree's own ov and event, while the listener keeps its event for
            // its next listen.
            pFree->hPipe = listener.hPipe;
            listener.hPipe = INVALID_HANDLE_VALUE;
            listener.bConnected = false;
            if (!StartRead(*pFree))
                Drop(*pFree);
        }
        else
            Drop(listener);
        // The event is manual-reset, so the signal from the finished listen is cleared here rather
        // than waking the worker again.
        ResetEvent(listener.ov.hEvent);
        Listen(listener);
    }
}

bool CEchoInterface::StartRead(CSlot& conn)
{
    // A read that finishes at once also signals ov's event, so both outcomes leave a completion
    // for OnReadable to collect.
    conn.bPending =
        ReadFile(conn.hPipe, conn.buffer, BUFFER_BYTES, nullptr, &conn.ov) || GetLastError() == ERROR_IO_PENDING;
    return conn.bPending;
}

// Answers every report that is there, then waits again.
void CEchoInterface::OnReadable(CSlot& conn)
{
    for (;;)
    {
        DWORD cbReport = 0;
        if (!GetOverlappedResult(conn.hPipe, &conn.ov, &cbReport, FALSE))
        {
            if (GetLastError() == ERROR_IO_INCOMPLETE)
                return;
            conn.bPending = false;
            Drop(conn); // the client closed its handle
            return;
        }
        conn.bPending = false;
        Echo(conn, cbReport);
        // Reads that complete immediately are handled by the next turn of this loop, without going
        // back to the wait.
        if (!StartRead(conn))
        {
            Drop(conn);
            return;
        }
    }
}

void CEchoInterface::Echo(const CSlot& from, DWORD cbReport)
{
    // Only connection slots receive, and never the sender. The sender's buffer stays unchanged
    // until StartRead runs after Echo returns.
    for (size_t i = LISTENERS; i < SLOTS; ++i)
    {
        CSlot& to = m_slots[i];
        if (&to == &from || to.hPipe == INVALID_HANDLE_VALUE)
            continue;
        if (WriteFile(to.hPipe, from.buffer, cbReport, nullptr, &to.ovWrite))
            continue;
        // Pending only while the pipe is full: a client that reads nothing.
        const bool bPending = GetLastError() == ERROR_IO_PENDING;
        if (bPending && WaitForSingleObject(to.ovWrite.hEvent, WRITE_WAIT_MS) == WAIT_OBJECT_0)
            continue;
        DWORD cb = 0;
        // A timed-out write is cancelled and waited out before Drop, so ovWrite is not left in
        // use.
        if (bPending && CancelIo(to.hPipe))
            GetOverlappedResult(to.hPipe, &to.ovWrite, &cb, TRUE);
        Drop(to); // its client has gone or reads nothing
    }
}

// Closes the slot's instance once its own I/O has ended.
void CEchoInterface::Drop(CSlot& slot)
{
    if (slot.hPipe == INVALID_HANDLE_VALUE)
        return;
    CancelIo(slot.hPipe);
    DWORD cb = 0;
    if (slot.bPending)
        GetOverlappedResult(slot.hPipe, &slot.ov, &cb, TRUE);
    slot.bPending = false;
    CloseHandle(slot.hPipe);
    slot.hPipe = INVALID_HANDLE_VALUE;
}
