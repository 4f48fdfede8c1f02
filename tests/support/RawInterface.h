#pragma once

// Interfaces the link and upgrade tests drive by hand, where the simulated
// device has no knob for what a case needs.

#include "sim/SimPipeServer.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// A bare pipe interface: the test writes its input reports and reads back
// the output reports it got. Not listed on the bus; open it by its path.
class CRawInterface : public ISimReportSink
{
public:
    explicit CRawInterface(const wchar_t* pszName, int nMi = 0);

    bool Start() { return m_server.Start(); }
    void Send(const std::vector<BYTE>& report);
    std::vector<std::vector<BYTE>> Received();
    // Reports go only to handles the server has taken in: wait for them.
    bool WaitConnections(LONG nCount);
    // At least nCount reports arrived within a few seconds.
    bool WaitReceived(size_t nCount);
    const std::wstring& Path() const { return m_strPath; }

private:
    void OnReport(const BYTE* pReport, DWORD cbReport) override;

    std::wstring m_strPath;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::vector<BYTE>> m_received;
    CSimPipeServer m_server;
};

// A pipe listed on this process's simulated bus as an interface of the
// device (vendor 0x1A2C, product 0x1525) that no open can get through: its
// only instance is held by the listing itself.
class CUnopenableInterface
{
public:
    explicit CUnopenableInterface(int nMi);
    ~CUnopenableInterface();
    CUnopenableInterface(const CUnopenableInterface&) = delete;
    CUnopenableInterface& operator=(const CUnopenableInterface&) = delete;

    bool Listed() const { return m_nOwner != 0; }
    const std::wstring& Path() const { return m_strPath; }

private:
    std::wstring m_strPath;
    HANDLE m_hServer;
    HANDLE m_hHolder;
    LONG m_nOwner;
};
