#include "HidLink.h"

#include "HidEnum.h"

#include <conio.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
const DWORD TRANSFER_TIMEOUT_MS = 3000;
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

// The buffer must outlive a cancelled transfer. After an abort the device
// handle may already be closed by the link's destruction, so only the record
// itself is watched then; the close cancels the transfer.
void WaitForCancelledTransfer(HANDLE hDevice, OVERLAPPED* pOverlapped, bool bHandleClosed)
{
    DWORD dwDone = 0;
    if (!bHandleClosed && GetOverlappedResult(hDevice, pOverlapped, &dwDone, TRUE))
        return;
    if (!bHandleClosed && GetLastError() != ERROR_INVALID_HANDLE)
        return;
    while (!HasOverlappedIoCompleted(pOverlapped))
        Sleep(1);
}

// One overlapped transfer with its 3000 ms wait; bytes moved, or 0.
int RunTransfer(HANDLE hDevice, HANDLE hAbort, BYTE* pBuffer, DWORD dwLength, bool bWrite)
{
    const TRANSFER_TEXTS& texts = bWrite ? WRITE_TEXTS : READ_TEXTS;
    OVERLAPPED overlapped = {};
    DWORD dwDone = 0;
    const BOOL bDone = bWrite ? WriteFile(hDevice, pBuffer, dwLength, &dwDone, &overlapped)
                              : ReadFile(hDevice, pBuffer, dwLength, &dwDone, &overlapped);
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
    WaitForCancelledTransfer(hDevice, &overlapped, dwWait == WAIT_OBJECT_0 + 1);
    return 0;
}

// "00 1a ff": each received byte as two lowercase digits, blank-separated.
void TraceReceived(const BYTE* pData, int nCount, HANDLE hRead)
{
    std::vector<char> text(static_cast<size_t>(nCount) * 3 + 1, '\0');
    for (int i = 0; i < nCount; ++i)
        snprintf(&text[static_cast<size_t>(i) * 3], 4, i + 1 < nCount ? "%02x " : "%02x", pData[i]);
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

CMutexGuard::CMutexGuard(CHidLink* pLink, int nWhich) : m_pLink(pLink), m_nWhich(nWhich)
{
    if (HANDLE hMutex = nWhich == GUARD_READ ? pLink->m_hReadMutex
                        : nWhich == GUARD_WRITE ? pLink->m_hWriteMutex
                                                : pLink->m_hOpenMutex)
        WaitForSingleObject(hMutex, INFINITE);
}

CMutexGuard::~CMutexGuard()
{
    if (HANDLE hMutex = m_nWhich == GUARD_READ ? m_pLink->m_hReadMutex
                        : m_nWhich == GUARD_WRITE ? m_pLink->m_hWriteMutex
                                                  : m_pLink->m_hOpenMutex)
        ReleaseMutex(hMutex);
}

CHidLink::CHidLink()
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
    CloseIfSet(m_hReadAbort);
    CloseIfSet(m_hWriteAbort);
    CloseIfSet(m_hOpenMutex);
    CloseIfSet(m_hReadMutex);
    CloseIfSet(m_hWriteMutex);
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

    std::vector<BYTE> buffer(static_cast<size_t>(dwLen) + 1);
    buffer[0] = 0;
    memcpy(&buffer[1], pData, dwLen);
    if (!IsUsable(m_hWrite))
        return 0;
    return RunTransfer(m_hWrite, m_hWriteAbort, buffer.data(), TransferLength(dwLen, m_caps.OutputReportByteLength), true);
}

int CHidLink::ReadReport(BYTE* pOut, DWORD dwLen)
{
    CMutexGuard guard(this, GUARD_READ);
    if (dwLen == 0)
        return 0;

    std::vector<BYTE> buffer(static_cast<size_t>(dwLen) + 1, 0);
    int nResult = 0;
    if (IsUsable(m_hRead))
    {
        nResult = RunTransfer(m_hRead, m_hReadAbort, buffer.data(), TransferLength(dwLen, m_caps.InputReportByteLength), false);
        if (nResult != 0)
            TraceReceived(buffer.data(), nResult, m_hRead);
    }
    memcpy(pOut, &buffer[1], dwLen);
    return nResult;
}
