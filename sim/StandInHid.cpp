// Stand-in hid.dll: answers attributes and capabilities for handles opened on
// the simulated bus's pipes. Loaded only by test and demo processes.
#include <windows.h>

extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#include "SimBus.h"

namespace
{
const DWORD PREPARSED_MAGIC = 0x50524550; // "PREP"

// The preparsed data of one interface: all HidP_GetCaps needs.
struct CSimPreparsedData
{
    DWORD dwMagic;
    BOOL bCapsFail;
    HIDP_CAPS caps;
};

CSimPreparsedData* ToPreparsed(PHIDP_PREPARSED_DATA pData)
{
    auto* p = reinterpret_cast<CSimPreparsedData*>(pData);
    if (p == nullptr || p->dwMagic != PREPARSED_MAGIC)
        return nullptr;
    return p;
}

// A handle on no interface of the bus (or on one that has left) fails like a gone device.
bool FindInterface(HANDLE hDevice, SIM_INTERFACE_ENTRY* pEntry)
{
    if (SimBusFindByHandle(hDevice, pEntry))
        return true;
    SetLastError(ERROR_INVALID_FUNCTION);
    return false;
}
} // namespace

extern "C" {

BOOLEAN NTAPI HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes)
{
    SimBusCount(SIM_CALL_GET_ATTRIBUTES);
    SIM_INTERFACE_ENTRY entry;
    if (Attributes == nullptr || !FindInterface(HidDeviceObject, &entry))
        return FALSE;
    Attributes->Size = sizeof(HIDD_ATTRIBUTES);
    Attributes->VendorID = entry.wVid;
    Attributes->ProductID = entry.wPid;
    Attributes->VersionNumber = entry.wVersion;
    return TRUE;
}

BOOLEAN NTAPI HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData)
{
    SimBusCount(SIM_CALL_GET_PREPARSED_DATA);
    SIM_INTERFACE_ENTRY entry;
    if (PreparsedData == nullptr || !FindInterface(HidDeviceObject, &entry))
        return FALSE;
    auto* p = static_cast<CSimPreparsedData*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(CSimPreparsedData)));
    if (p == nullptr)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    p->dwMagic = PREPARSED_MAGIC;
    p->caps.Usage = entry.wUsage;
    p->caps.UsagePage = entry.wUsagePage;
    p->caps.InputReportByteLength = entry.wInputLen;
    p->caps.OutputReportByteLength = entry.wOutputLen;
    p->caps.NumberLinkCollectionNodes = 1;
    p->bCapsFail = entry.bCapsFail;
    *PreparsedData = reinterpret_cast<PHIDP_PREPARSED_DATA>(p);
    if (SIM_BUS_STATE* pState = SimBusState())
        InterlockedIncrement(&pState->nOpenPreparsedData);
    return TRUE;
}

BOOLEAN NTAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData)
{
    SimBusCount(SIM_CALL_FREE_PREPARSED_DATA);
    CSimPreparsedData* p = ToPreparsed(PreparsedData);
    if (p == nullptr)
        return FALSE;
    p->dwMagic = 0;
    HeapFree(GetProcessHeap(), 0, p);
    if (SIM_BUS_STATE* pState = SimBusState())
        InterlockedDecrement(&pState->nOpenPreparsedData);
    return TRUE;
}

NTSTATUS NTAPI HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities)
{
    SimBusCount(SIM_CALL_GET_CAPS);
    CSimPreparsedData* p = ToPreparsed(PreparsedData);
    if (p == nullptr || Capabilities == nullptr)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    *Capabilities = p->caps;
    // The failing knob still fills the record: only the status tells.
    return p->bCapsFail ? HIDP_STATUS_INVALID_PREPARSED_DATA : HIDP_STATUS_SUCCESS;
}

} // extern "C"
