/*
 * Wraps the platform calls a bus client makes in the simulated tests: opening a path, listing HID
 * interface paths through SetupAPI, one timed overlapped write or read, and the HID attribute and
 * capability queries. WriteReport and ReadReport each make an event, start their call and hand it
 * to Finish, which waits, cancels on timeout, gathers the result and closes the event.
 */
#include "SimTestUtil.h"

#include <initguid.h>
#include <hidclass.h>

#include <cstdlib>

namespace simtest
{
HANDLE Open(const std::wstring& strPath, DWORD dwAccess, DWORD dwFlags)
{
    // Shared read and write lets several handles on one path stay open together; the default flags
    // open overlapped, which WriteReport and ReadReport need since they pass an OVERLAPPED.
    return CreateFileW(strPath.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, dwFlags,
                       nullptr);
}

std::vector<std::wstring> ListHidPaths()
{
    std::vector<std::wstring> paths;
    HDEVINFO hSet = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_HID, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // An empty list when the class cannot be queried.
    if (hSet == INVALID_HANDLE_VALUE)
        return paths;
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof(data);
    // Enumeration ends at the first index the set holds no interface for.
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(hSet, nullptr, &GUID_DEVINTERFACE_HID, i, &data); ++i)
    {
        DWORD cb = 0;
        // This first call only learns the detail size into cb; its failure is expected.
        SetupDiGetDeviceInterfaceDetailW(hSet, &data, nullptr, 0, &cb, nullptr);
        // Two zeroed bytes past cb leave a wide terminator after DevicePath.
        auto* pDetail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(calloc(1, cb + 2));
        // cbSize is the size of the fixed structure, not of the whole allocation.
        pDetail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(hSet, &data, pDetail, cb, &cb, nullptr))
            paths.push_back(pDetail->DevicePath);
        free(pDetail);
    }
    SetupDiDestroyDeviceInfoList(hSet);
    return paths;
}

namespace
{
int Finish(HANDLE h, OVERLAPPED* pOv, BOOL bDone, DWORD dwTimeoutMs, DWORD* pdwError)
{
    // A call that finished at once still sets the manual-reset event, so both cases go through the
    // same wait.
    DWORD dwError = bDone ? ERROR_SUCCESS : GetLastError();
    DWORD cb = 0;
    int nResult = -1;
    if (bDone || dwError == ERROR_IO_PENDING)
    {
        if (WaitForSingleObject(pOv->hEvent, dwTimeoutMs) != WAIT_OBJECT_0)
        {
            // After the cancel, the blocking wait for the result keeps the call from touching the
            // OVERLAPPED or the buffer, both owned by the caller, once this returns.
            CancelIo(h);
            GetOverlappedResult(h, pOv, &cb, TRUE);
            dwError = WAIT_TIMEOUT;
        }
        else if (GetOverlappedResult(h, pOv, &cb, FALSE))
        {
            nResult = static_cast<int>(cb);
            dwError = ERROR_SUCCESS;
        }
        else
            dwError = GetLastError();
    }
    CloseHandle(pOv->hEvent);
    if (pdwError != nullptr)
        *pdwError = dwError;
    return nResult;
}
} // namespace

int WriteReport(HANDLE h, const std::vector<BYTE>& report, DWORD dwTimeoutMs, DWORD* pdwError)
{
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const BOOL bDone = WriteFile(h, report.data(), static_cast<DWORD>(report.size()), nullptr, &ov);
    return Finish(h, &ov, bDone, dwTimeoutMs, pdwError);
}

int ReadReport(HANDLE h, std::vector<BYTE>* pReport, DWORD cbReport, DWORD dwTimeoutMs, DWORD* pdwError)
{
    // Sized to cbReport, then cut to the bytes read: a 3-byte report read into 64 bytes leaves 3;
    // on -1 it stays cbReport long.
    pReport->assign(cbReport, 0);
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const BOOL bDone = ReadFile(h, pReport->data(), cbReport, nullptr, &ov);
    const int n = Finish(h, &ov, bDone, dwTimeoutMs, pdwError);
    if (n >= 0)
        pReport->resize(static_cast<size_t>(n));
    return n;
}

CAttrCaps QueryAttrCaps(HANDLE h)
{
    CAttrCaps r;
    r.attributes.Size = sizeof(r.attributes);
    // HidD_GetAttributes needs Size set first.
    r.bAttributes = HidD_GetAttributes(h, &r.attributes) != FALSE;
    PHIDP_PREPARSED_DATA pData = nullptr;
    // Without preparsed data bCaps stays false.
    if (HidD_GetPreparsedData(h, &pData))
    {
        r.bCaps = HidP_GetCaps(pData, &r.caps) == HIDP_STATUS_SUCCESS;
        HidD_FreePreparsedData(pData);
    }
    return r;
}
} // namespace simtest
