#pragma once

// A loopback interface for the link benchmark: a message-mode pipe that
// answers each report the moment it arrives with a copy of it, written to
// every other open handle (the client's reading one). One thread, no
// framing, no pacing, no bookkeeping: a round trip costs the client's own
// work and the pipe's, so the client's share shows.

#include <windows.h>

#include <string>
#include <thread>

class CEchoInterface
{
public:
    explicit CEchoInterface(const std::wstring& strPath);
    ~CEchoInterface();
    CEchoInterface(const CEchoInterface&) = delete;
    CEchoInterface& operator=(const CEchoInterface&) = delete;

    // The pipe takes opens once Start returns true.
    bool Start();
    void Stop();

private:
    enum
    {
        LISTENERS = 4, // the link opens three handles in a row
        SLOTS = LISTENERS + 16,
        BUFFER_BYTES = 4096,
    };

    struct CSlot
    {
        HANDLE hPipe = INVALID_HANDLE_VALUE;
        OVERLAPPED ov = {}; // the listen, then the reads
        OVERLAPPED ovWrite = {};
        bool bPending = false;   // the listen or read on ov
        bool bConnected = false; // a listener whose client came before the listen
        BYTE buffer[BUFFER_BYTES];
    };

    bool Listen(CSlot& listener);
    void Run();
    void TakeConnections();
    void OnReadable(CSlot& conn);
    void Echo(const CSlot& from, DWORD cbReport);
    bool StartRead(CSlot& conn);
    static void Drop(CSlot& slot);

    std::wstring m_strPath;
    HANDLE m_hStop;
    CSlot m_slots[SLOTS]; // the listeners first, then the connections
    std::thread m_thread;
};
