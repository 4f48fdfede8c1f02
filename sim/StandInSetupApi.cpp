// Stand-in setupapi.dll: lists the present interfaces of the simulated bus as
// the HID interface class. Loaded only by test and demo processes.
#define _SETUPAPI_
#include <windows.h>
#include <setupapi.h>

#include "SimBus.h"

#include <cstddef>
#include <cwchar>

namespace
{
// {4d1e55b2-f16f-11cf-88cb-001111000030}
const GUID HID_INTERFACE_CLASS = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
const DWORD SET_MAGIC = 0x53455453; // "SETS"

// A device information set: the bus's present interfaces when it was made.
struct CSimDeviceInfoSet
{
    // SetupDiDestroyDeviceInfoList clears it, and ToSet accepts a handle only while it matches
    // SET_MAGIC.
    DWORD dwMagic;
    // Number of filled entries, counting from 0.
    DWORD dwCount;
    // Copies taken under the bus lock, so later arrivals or departures do not change a set already
    // made.
    SIM_INTERFACE_ENTRY entries[SIM_MAX_INTERFACES];
};

// INVALID_HANDLE_VALUE is tested before the magic is read, so SetupDiGetClassDevsW's failure value
// is rejected without being dereferenced.
CSimDeviceInfoSet* ToSet(HDEVINFO hSet)
{
    auto* pSet = static_cast<CSimDeviceInfoSet*>(hSet);
    if (pSet == nullptr || hSet == INVALID_HANDLE_VALUE || pSet->dwMagic != SET_MAGIC)
        return nullptr;
    return pSet;
}

// Each enumerated interface carries its position in the set in Reserved.
const SIM_INTERFACE_ENTRY* EntryOf(CSimDeviceInfoSet* pSet, const SP_DEVICE_INTERFACE_DATA* pData)
{
    if (pSet == nullptr || pData == nullptr || pData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return nullptr;
    // Reserved is 1-based, because SetupDiEnumDeviceInterfaces stores index + 1: a zeroed
    // structure it never filled has 0 and is refused, and Reserved 1 maps to entries[0].
    const ULONG_PTR nIndex = pData->Reserved;
    if (nIndex == 0 || nIndex > pSet->dwCount)
        return nullptr;
    return &pSet->entries[nIndex - 1];
}

bool IsHidClass(const GUID* pGuid)
{
    return pGuid != nullptr && IsEqualGUID(*pGuid, HID_INTERFACE_CLASS);
}
} // namespace

extern "C" {

// Enumerator and parent window are ignored. For another class, or without DIGCF_DEVICEINTERFACE,
// the call still returns a set, but an empty one, so enumeration ends at member 0.
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags)
{
    (void)Enumerator;
    (void)hwndParent;
    SimBusCount(SIM_CALL_GET_CLASS_DEVS);
    SIM_BUS_STATE* pState = SimBusState();
    // Without bus state the call fails as out of memory.
    if (pState == nullptr)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    auto* pSet = static_cast<CSimDeviceInfoSet*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(CSimDeviceInfoSet)));
    if (pSet == nullptr)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    pSet->dwMagic = SET_MAGIC;
    // Only the present interfaces of the HID class exist on this bus.
    if (IsHidClass(ClassGuid) && (Flags & DIGCF_DEVICEINTERFACE))
    {
        // Held for the copy loop, so the snapshot reflects one state of the bus.
        CSimBusLock lock;
        for (const SIM_INTERFACE_ENTRY& entry : pState->interfaces)
        {
            if (entry.bPresent)
                pSet->entries[pSet->dwCount++] = entry;
        }
    }
    // Balanced by the decrement in SetupDiDestroyDeviceInfoList, so the counter shows the sets
    // still open.
    InterlockedIncrement(&pState->nOpenDeviceInfoSets);
    return pSet;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData)
{
    (void)DeviceInfoData;
    SimBusCount(SIM_CALL_ENUM_DEVICE_INTERFACES);
    CSimDeviceInfoSet* pSet = ToSet(DeviceInfoSet);
    if (pSet == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // A different class GUID reads as an empty set.
    if (!IsHidClass(InterfaceClassGuid) || MemberIndex >= pSet->dwCount)
    {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    DeviceInterfaceData->InterfaceClassGuid = HID_INTERFACE_CLASS;
    DeviceInterfaceData->Flags = SPINT_ACTIVE;
    // Stored 1-based for EntryOf.
    DeviceInterfaceData->Reserved = MemberIndex + 1;
    return TRUE;
}

// Follows the two-call pattern: a first call with no buffer and size 0 gets
// ERROR_INSUFFICIENT_BUFFER plus the required size, and a second call with a fitting buffer gets
// the path. The detail-mode knobs each break one of these calls.
BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA DeviceInfoData)
{
    (void)DeviceInfoData;
    SimBusCount(SIM_CALL_GET_INTERFACE_DETAIL);
    CSimDeviceInfoSet* pSet = ToSet(DeviceInfoSet);
    if (pSet == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const SIM_INTERFACE_ENTRY* pEntry = EntryOf(pSet, DeviceInterfaceData);
    if (pEntry == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A 20-character path needs the offset of DevicePath plus 21 × 2 = 42 bytes.
    const DWORD cbNeeded = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                              (wcslen(pEntry->szPath) + 1) * sizeof(WCHAR));
    // The size-zero knob fails every call and reports a required size of 0, leaving a caller no
    // size to allocate.
    if (pEntry->nDetailMode == SIM_DETAIL_SIZE_ZERO)
    {
        if (RequiredSize != nullptr)
            *RequiredSize = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Filled in before the buffer checks, so a failing size query still learns it.
    if (RequiredSize != nullptr)
        *RequiredSize = cbNeeded;
    if (DeviceInterfaceDetailData == nullptr)
    {
        // No buffer with size 0 is the size query; no buffer with a nonzero size is a caller
        // error.
        SetLastError(DeviceInterfaceDetailDataSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // cbSize must be the fixed structure size, not the size of the whole buffer.
    if (DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
    {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DeviceInterfaceDetailDataSize < cbNeeded)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The second-call knob passes the size query and fails only once a fitting buffer is given.
    if (pEntry->nDetailMode == SIM_DETAIL_SECOND_FAILS)
    {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    wcscpy(DeviceInterfaceDetailData->DevicePath, pEntry->szPath);
    return TRUE;
}

// The open-set counter drops only for a handle that passes ToSet.
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet)
{
    SimBusCount(SIM_CALL_DESTROY_DEVICE_INFO_LIST);
    CSimDeviceInfoSet* pSet = ToSet(DeviceInfoSet);
    if (pSet == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    pSet->dwMagic = 0;
    HeapFree(GetProcessHeap(), 0, pSet);
    if (SIM_BUS_STATE* pState = SimBusState())
        InterlockedDecrement(&pState->nOpenDeviceInfoSets);
    return TRUE;
}

} // extern "C"
