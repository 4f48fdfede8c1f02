#include "HidLink.h"

#include "HidEnum.h"
#include "HidLinkLocks.h"

#include <conio.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
const DWORD TRANSFER_TIMEOUT_MS = 3000;
// A cancelled transfer normally ends within milliseconds; one that has not
// ended after this long is given up (see WaitForCancelledTransfer).
const DWORD CANCEL_DRAIN_LIMIT_MS = 1000;
const DWORD DEVICE_OPEN_FLAGS = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL;
const DWORD DEVICE_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;

enum
{
    GUARD_READ = 1,
    GUARD_WRITE = 2,
    GUARD_OPEN = 0,
};

bool IsUsable(HANDLE h)
{
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

unsigned Low32(HANDLE h)
{
    return static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(h));
}

HANDLE OpenDevice(const wchar_t* pszPath, DWORD dwAccess)
{
    HANDLE h = CreateFileW(pszPath, dwAccess, DEVICE_SHARE, nullptr, OPEN_EXISTING, DEVICE_OPEN_FLAGS, nullptr);
    _cwprintf(L"open dev: %08x\n", Low32(h));
    return h;
}

struct CListFree
{
    void operator()(HID_DEVICE_INFO* p) const { FreeHidDeviceList(p); }
};

// The texts of one transfer direction's trace lines.
struct TRANSFER_TEXTS
{
    const wchar_t* pszOk;
    const wchar_t* pszAbort;
    const wchar_t* pszFailed;
};

const TRANSFER_TEXTS WRITE_TEXTS = {L"write ok : %04x", L"write abort : %04x", L"写取失败(%d)\n"};
const TRANSFER_TEXTS READ_TEXTS = {L"read ok : %04x", L"read abort : %04x", L"读取失败(%d)\n"};

// One transfer's OVERLAPPED record and its bytes (zeroed), in one heap
// block that the system writes into until the transfer has ended.
class CTransferBlock
{
public:
    explicit CTransferBlock(size_t cbData)
        : m_pBlock(new BYTE[sizeof(OVERLAPPED) + cbData]()), m_pOverlapped(new (m_pBlock) OVERLAPPED()),
          m_bAbandoned(false)
    {
    }
    ~CTransferBlock()
    {
        if (!m_bAbandoned)
            delete[] m_pBlock;
    }
    CTransferBlock(const CTransferBlock&) = delete;
    CTransferBlock& operator=(const CTransferBlock&) = delete;

    OVERLAPPED* Overlapped() { return m_pOverlapped; }
    BYTE* Data() { return m_pBlock + sizeof(OVERLAPPED); }

    // The transfer may still end some time later and write into the block:
    // it is left to the system for the rest of the process, never freed.
    void Abandon() { m_bAbandoned = true; }
    bool IsAbandoned() const { return m_bAbandoned; }

private:
    BYTE* m_pBlock;
    OVERLAPPED* m_pOverlapped;
    bool m_bAbandoned;
};

// Waits for a cancelled transfer to end; false when it has not ended within
// CANCEL_DRAIN_LIMIT_MS. After an abort the device handle may already be
// closed by the link's destruction, so only the record itself is watched
// then; the close normally ends the transfer, but not while some other
// handle keeps the device open.
bool WaitForCancelledTransfer(HANDLE hDevice, OVERLAPPED* pOverlapped, bool bHandleClosed)
{
    DWORD dwDone = 0;
    if (!bHandleClosed && GetOverlappedResult(hDevice, pOverlapped, &dwDone, TRUE))
        return true;
    if (!bHandleClosed && GetLastError() != ERROR_INVALID_HANDLE)
        return true;
    const ULONGLONG qwGiveUp = GetTickCount64() + CANCEL_DRAIN_LIMIT_MS;
    while (!HasOverlappedIoCompleted(pOverlapped))
    {
        if (GetTickCount64() >= qwGiveUp)
            return false;
        Sleep(1);
    }
    return true;
}

// One overlapped transfer with its 3000 ms wait; bytes moved, or 0. A
// cancelled transfer that does not end in time gives up its block (0).
int RunTransfer(HANDLE hDevice, HANDLE hAbort, CTransferBlock& block, DWORD dwLength, bool bWrite)
{
    const TRANSFER_TEXTS& texts = bWrite ? WRITE_TEXTS : READ_TEXTS;
    OVERLAPPED& overlapped = *block.Overlapped();
    DWORD dwDone = 0;
    const BOOL bDone = bWrite ? WriteFile(hDevice, block.Data(), dwLength, &dwDone, &overlapped)
                              : ReadFile(hDevice, block.Data(), dwLength, &dwDone, &overlapped);
    if (bDone)
        return static_cast<int>(dwDone);
    const DWORD dwError = GetLastError();
    if (dwError != ERROR_IO_PENDING)
        return 0;

    if (hAbort != nullptr)
        ResetEvent(hAbort);
    const HANDLE waitSet[2] = {hDevice, hAbort};
    const DWORD dwWait = WaitForMultipleObjects(hAbort != nullptr ? 2 : 1, waitSet, FALSE, TRANSFER_TIMEOUT_MS);

    if (dwWait == WAIT_OBJECT_0)
    {
        _cwprintf(texts.pszOk, Low32(hAbort));
        return GetOverlappedResult(hDevice, &overlapped, &dwDone, TRUE) ? static_cast<int>(dwDone) : 0;
    }
    CancelIo(hDevice);
    if (dwWait == WAIT_OBJECT_0 + 1)
        _cwprintf(texts.pszAbort, Low32(hAbort));
    else if (dwWait != WAIT_TIMEOUT)
        _cwprintf(texts.pszFailed, static_cast<int>(dwError));
    if (!WaitForCancelledTransfer(hDevice, &overlapped, dwWait == WAIT_OBJECT_0 + 1))
        block.Abandon();
    return 0;
}

// "00 1a ff": each received byte as two lowercase digits, blank-separated.
// Digits from a table: a print call per byte made the dump the largest part
// of the read's own time at long reports.
void TraceReceived(const BYTE* pData, int nCount, HANDLE hRead)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::vector<char> text(static_cast<size_t>(nCount) * 3 + 1, '\0');
    for (int i = 0; i < nCount; ++i)
    {
        char* pText = &text[static_cast<size_t>(i) * 3];
        pText[0] = DIGITS[pData[i] >> 4];
        pText[1] = DIGITS[pData[i] & 0x0F];
        pText[2] = i + 1 < nCount ? ' ' : '\0';
    }
    _cprintf("usb readex(%d):%08x\n %s\n", nCount, Low32(hRead), text.data());
}

DWORD TransferLength(DWORD dwLen, USHORT wReportLength)
{
    const DWORD dwLength = dwLen + 1;
    return (wReportLength != 0 && wReportLength < dwLength) ? wReportLength : dwLength;
}

void CloseAndSignal(HANDLE& hDevice, HANDLE hAbort)
{
    if (!IsUsable(hDevice))
        return;
    CancelIo(hDevice);
    if (CloseHandle(hDevice))
    {
        hDevice = nullptr;
        SetEvent(hAbort);
    }
}

void CloseIfSet(HANDLE h)
{
    if (h != nullptr)
        CloseHandle(h);
}
} // namespace

CMutexGuard::CMutexGuard(CHidLink* pLink, int nWhich)
    : m_hMutex(nWhich == GUARD_READ    ? pLink->m_hReadMutex
               : nWhich == GUARD_WRITE ? pLink->m_hWriteMutex
                                       : pLink->m_hOpenMutex),
      m_pLocks(pLink->m_pLocks)
{
    if (m_pLocks != nullptr)
        m_pLocks->AddRef();
    if (m_hMutex != nullptr)
        WaitForSingleObject(m_hMutex, INFINITE);
}

CMutexGuard::~CMutexGuard()
{
    if (m_hMutex != nullptr)
        ReleaseMutex(m_hMutex);
    if (m_pLocks != nullptr)
        m_pLocks->Release();
}

CHidLink::CHidLink() : m_pLocks(CHidLinkLocks::Create())
{
    m_hOpenMutex = CreateMutexW(nullptr, FALSE, nullptr);
    m_hReadMutex = CreateMutexW(nullptr, FALSE, nullptr);
    m_hWriteMutex = CreateMutexW(nullptr, FALSE, nullptr);
    m_hRead = nullptr;
    m_hWrite = nullptr;
    m_hReadAbort = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hWriteAbort = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    memset(&m_caps, 0, sizeof(m_caps));
}

CHidLink::~CHidLink()
{
    {
        CMutexGuard guard(this, GUARD_OPEN);
        CloseAndSignal(m_hRead, m_hReadAbort);
        CloseAndSignal(m_hWrite, m_hWriteAbort);
    }
    // A transfer still running on another thread holds its mutex and event
    // through its guard: they are closed when it lets go.
    const HANDLE owned[CHidLinkLocks::HANDLES] = {m_hReadAbort, m_hWriteAbort, m_hOpenMutex, m_hReadMutex,
                                                  m_hWriteMutex};
    if (m_pLocks != nullptr)
        m_pLocks->CloseWhenFree(owned);
    else
    {
        for (HANDLE h : owned)
            CloseIfSet(h);
    }
}

int CHidLink::FindAndOpen(int nVid, int nPidCount, const int* pnPids, int nMi, int nCol)
{
    CMutexGuard guard(this, GUARD_OPEN);
    std::unique_ptr<HID_DEVICE_INFO, CListFree> pList(EnumerateHidInterfaces(nVid, nPidCount, pnPids, nMi, nCol));
    if (!pList)
        return 0;
    return Open(pList->pszDevicePath);
}

int CHidLink::Open(const wchar_t* pszDevicePath)
{
    if (pszDevicePath == nullptr)
        return 0;

    if (IsUsable(m_hWrite))
        CloseHandle(m_hWrite);
    m_hWrite = OpenDevice(pszDevicePath, GENERIC_WRITE);
    if (IsUsable(m_hRead))
        CloseHandle(m_hRead);
    m_hRead = OpenDevice(pszDevicePath, GENERIC_READ);

    const int nUsable = (m_hWrite != INVALID_HANDLE_VALUE) + (m_hRead != INVALID_HANDLE_VALUE);
    if (nUsable != 0)
        QueryHidCaps(pszDevicePath, &m_caps);
    return nUsable;
}

int QueryHidCaps(const wchar_t* pszDevicePath, HIDP_CAPS* pCaps)
{
    if (pszDevicePath == nullptr)
        return 0;
    HANDLE hDevice = CreateFileW(pszDevicePath, 0, DEVICE_SHARE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hDevice == INVALID_HANDLE_VALUE)
        return 0;

    PHIDP_PREPARSED_DATA pPreparsed = nullptr;
    if (pCaps != nullptr && HidD_GetPreparsedData(hDevice, &pPreparsed))
    {
        HidP_GetCaps(pPreparsed, pCaps);
        HidD_FreePreparsedData(pPreparsed);
    }
    CloseHandle(hDevice);
    return 1;
}

int CHidLink::WriteReport(const BYTE* pData, DWORD dwLen)
{
    CMutexGuard guard(this, GUARD_WRITE);
    if (dwLen == 0)
        return 0;

    // Byte 0 is the report ID, 0; the link is not touched once the transfer runs.
    CTransferBlock block(static_cast<size_t>(dwLen) + 1);
    memcpy(block.Data() + 1, pData, dwLen);
    const HANDLE hWrite = m_hWrite;
    if (!IsUsable(hWrite))
        return 0;
    return RunTransfer(hWrite, m_hWriteAbort, block, TransferLength(dwLen, m_caps.OutputReportByteLength), true);
}

int CHidLink::ReadReport(BYTE* pOut, DWORD dwLen)
{
    CMutexGuard guard(this, GUARD_READ);
    if (dwLen == 0)
        return 0;

    // The link is not touched once the transfer runs: its destruction may end it.
    CTransferBlock block(static_cast<size_t>(dwLen) + 1);
    const HANDLE hRead = m_hRead;
    int nResult = 0;
    if (IsUsable(hRead))
    {
        nResult = RunTransfer(hRead, m_hReadAbort, block, TransferLength(dwLen, m_caps.InputReportByteLength), false);
        if (nResult != 0)
            TraceReceived(block.Data(), nResult, hRead);
    }
    // A block given up to the system holds nothing to trust.
    if (block.IsAbandoned())
        memset(pOut, 0, dwLen);
    else
        memcpy(pOut, block.Data() + 1, dwLen);
    return nResult;
}
