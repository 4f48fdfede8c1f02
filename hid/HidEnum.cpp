/*
 * Lists the present HID interfaces whose device paths pass a vendor, product, interface and
 * collection filter. EnumerateHidInterfaces walks the system's HID interface set, fetches each
 * interface's detail record with GetInterfaceDetail, parses its path and applies PassesFilter.
 * Each match becomes a heap node with its own copy of the path, appended in enumeration order, and
 * is then briefly opened to fill in version and usage. CEnumState owns the set and the partial
 * list, so a thrown allocation failure frees both.
 */
#include "HidEnum.h"

#include "HidPath.h"

#include <initguid.h>
#include <hidclass.h>

#include <conio.h>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>

namespace
{
// Written into the cbSize of the interface record and the detail record before the calls that fill
// them.
const DWORD SP_DEVICE_INTERFACE_DATA_SIZE = 32;
const DWORD SP_DEVICE_INTERFACE_DETAIL_FIXED_SIZE = 8;
const DWORD HID_SHORT_OPEN_FLAGS = FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL;

struct CDetailFree
{
    void operator()(SP_DEVICE_INTERFACE_DETAIL_DATA_W* p) const { free(p); }
};
using CDetailPtr = std::unique_ptr<SP_DEVICE_INTERFACE_DETAIL_DATA_W, CDetailFree>;

// Keeps the device information set and the partial list safe from an exception.
class CEnumState
{
public:
    explicit CEnumState(HDEVINFO hSet) : m_hSet(hSet) {}
    ~CEnumState()
    {
        FreeHidDeviceList(m_pHead);
        SetupDiDestroyDeviceInfoList(m_hSet);
    }
    CEnumState(const CEnumState&) = delete;
    CEnumState& operator=(const CEnumState&) = delete;

    // Links at the tail through the last node's pNext, so the list keeps enumeration order without
    // walking it.
    void Append(HID_DEVICE_INFO* pNode)
    {
        *m_ppTail = pNode;
        m_ppTail = &pNode->pNext;
    }
    // Hands the list to the caller; the destructor then frees nothing but still destroys the set.
    HID_DEVICE_INFO* Release()
    {
        HID_DEVICE_INFO* pHead = m_pHead;
        m_pHead = nullptr;
        return pHead;
    }

private:
    HDEVINFO m_hSet;
    HID_DEVICE_INFO* m_pHead = nullptr;
    HID_DEVICE_INFO** m_ppTail = &m_pHead;
};

// "%04x-%02x-%02x-" then Data4 as sixteen lowercase digits, no separator.
void FormatGuid(const GUID& guid, char* pszOut, size_t cchOut)
{
    // Sixteen digits plus terminator: each snprintf writes two digits and a null, which the next
    // one overwrites.
    char szData4[17];
    for (int i = 0; i < 8; ++i)
        snprintf(szData4 + i * 2, 3, "%02x", guid.Data4[i]);
    snprintf(pszOut, cchOut, "%04lx-%02x-%02x-%s", static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, szData4);
}

// -1 accepts any value; any other negative never passes, e.g. nWanted -2 rejects every interface;
// otherwise the values must be equal.
bool PassesNumber(int nWanted, int nFound)
{
    if (nWanted == -1)
        return true;
    return nWanted >= 0 && nFound == nWanted;
}

bool PassesFilter(int nVid, int nPidCount, const int* pnPids, int nMi, int nCol, int nFoundVid, int nFoundPid,
                  int nFoundMi, int nFoundCol)
{
    // A non-empty product list requires the found product to be in it; a vendor of zero or less is
    // not checked.
    if (nPidCount > 0)
    {
        bool bListed = false;
        for (int i = 0; i < nPidCount && !bListed; ++i)
            bListed = pnPids[i] == nFoundPid;
        if (!bListed)
            return false;
    }
    if (nVid > 0 && nFoundVid != nVid)
        return false;
    return PassesNumber(nMi, nFoundMi) && PassesNumber(nCol, nFoundCol);
}

// Opens the interface for a moment to read its version, usage page and usage.
void ReadInterfaceInfo(HID_DEVICE_INFO* pNode)
{
    // On failure the node keeps version, usage page and usage at zero from its value-initialised
    // construction.
    HANDLE hDevice = CreateFileW(pNode->pszDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, HID_SHORT_OPEN_FLAGS, nullptr);
    _cwprintf(L"open dev: %08x\n", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hDevice)));
    if (hDevice == INVALID_HANDLE_VALUE)
        return;

    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof(attributes);
    HidD_GetAttributes(hDevice, &attributes);

    PHIDP_PREPARSED_DATA pPreparsed = nullptr;
    if (HidD_GetPreparsedData(hDevice, &pPreparsed))
    {
        HIDP_CAPS caps = {};
        if (HidP_GetCaps(pPreparsed, &caps) == HIDP_STATUS_SUCCESS)
        {
            pNode->wUsagePage = caps.UsagePage;
            pNode->wUsage = caps.Usage;
        }
        HidD_FreePreparsedData(pPreparsed);
    }
    pNode->wVersion = attributes.VersionNumber;
    CloseHandle(hDevice);
}

HID_DEVICE_INFO* NewNode(const wchar_t* pszPath, const SP_DEVICE_INTERFACE_DATA& data, int nVid, int nPid, int nMi,
                         int nCol)
{
    // Held by unique_ptr while the path array is allocated, so a throwing new[] does not leak the
    // node; pNext starts null.
    std::unique_ptr<HID_DEVICE_INFO> pNode(new HID_DEVICE_INFO());
    const size_t cch = wcslen(pszPath) + 1;
    pNode->pszDevicePath = new wchar_t[cch];
    wmemcpy(pNode->pszDevicePath, pszPath, cch);
    pNode->guidInterfaceClass = data.InterfaceClassGuid;
    pNode->dwFlags = data.Flags;
    pNode->nVid = nVid;
    pNode->nPid = nPid;
    pNode->nMi = nMi;
    pNode->nCol = nCol;
    return pNode.release();
}
} // namespace

void FreeHidDeviceList(HID_DEVICE_INFO* pHead)
{
    while (pHead != nullptr)
    {
        HID_DEVICE_INFO* pNext = pHead->pNext;
        delete[] pHead->pszDevicePath;
        delete pHead;
        pHead = pNext;
    }
}

PSP_DEVICE_INTERFACE_DETAIL_DATA_W GetInterfaceDetail(HDEVINFO hDevInfo, PSP_DEVICE_INTERFACE_DATA pInterfaceData)
{
    if (pInterfaceData == nullptr)
        return nullptr;

    DWORD cbRequired = 0;
    // The sizing call with no buffer is expected to fail and report the size; success or a zero
    // size means no usable record.
    if (SetupDiGetDeviceInterfaceDetailW(hDevInfo, pInterfaceData, nullptr, 0, &cbRequired, nullptr) || cbRequired == 0)
        return nullptr;

    auto* pDetail = static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(malloc(cbRequired));
    if (pDetail == nullptr)
        throw std::bad_alloc();
    pDetail->cbSize = SP_DEVICE_INTERFACE_DETAIL_FIXED_SIZE;
    if (SetupDiGetDeviceInterfaceDetailW(hDevInfo, pInterfaceData, pDetail, cbRequired, &cbRequired, nullptr))
        return pDetail;

    free(pDetail);
    _cwprintf(L"获取接口信息失败\n");
    return nullptr;
}

HID_DEVICE_INFO* EnumerateHidInterfaces(int nVid, int nPidCount, const int* pnPids, int nMi, int nCol)
{
    if (pnPids == nullptr || nPidCount < 0)
        nPidCount = 0;
    // Without a product list or a positive vendor nothing is enumerated and no set is opened.
    if (nPidCount == 0 && nVid <= 0)
        return nullptr;

    HDEVINFO hSet = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_HID, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (hSet == INVALID_HANDLE_VALUE || hSet == nullptr)
        return nullptr;
    CEnumState state(hSet);

    // Room for the longest formatted GUID: 35 characters and the terminator.
    char szGuid[40];
    FormatGuid(GUID_DEVINTERFACE_HID, szGuid, sizeof(szGuid));
    _cprintf("got classs: guid={%s}\n", szGuid);

    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = SP_DEVICE_INTERFACE_DATA_SIZE;
    // Ends at the first index the set cannot return; skipped interfaces still advance the index.
    for (DWORD dwIndex = 0; SetupDiEnumDeviceInterfaces(hSet, nullptr, &GUID_DEVINTERFACE_HID, dwIndex, &data); ++dwIndex)
    {
        FormatGuid(data.InterfaceClassGuid, szGuid, sizeof(szGuid));
        _cprintf("enum interface: guid={%s} index=%d\n", szGuid, static_cast<int>(dwIndex));

        CDetailPtr pDetail(GetInterfaceDetail(hSet, &data));
        if (!pDetail)
            continue;

        int nFoundVid = -1, nFoundPid = -1, nFoundMi = -1, nFoundCol = -1, nFoundRev = -1;
        if (!ParseHidDevicePath(pDetail->DevicePath, &nFoundVid, &nFoundPid, &nFoundMi, &nFoundCol, &nFoundRev))
            continue;
        if (!PassesFilter(nVid, nPidCount, pnPids, nMi, nCol, nFoundVid, nFoundPid, nFoundMi, nFoundCol))
            continue;

        HID_DEVICE_INFO* pNode = NewNode(pDetail->DevicePath, data, nFoundVid, nFoundPid, nFoundMi, nFoundCol);
        // Appended before being queried, so the state owns the node from this point on.
        state.Append(pNode);
        ReadInterfaceInfo(pNode);
    }
    return state.Release();
}
