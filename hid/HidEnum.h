#pragma once

#include "HidApi.h"

// One present HID interface that passed the enumeration's filter.
struct HID_DEVICE_INFO
{
    HID_DEVICE_INFO* pNext;
    wchar_t* pszDevicePath;
    GUID guidInterfaceClass;
    DWORD dwFlags;
    int nVid;
    int nPid;
    int nMi;
    int nCol;
    USHORT wVersion;
    USHORT wUsagePage;
    USHORT wUsage;
};

// Lists the present HID interfaces whose paths pass the filter, in enumeration
// order; null when none passes or the filter names neither vendor nor product.
HID_DEVICE_INFO* EnumerateHidInterfaces(int nVid, int nPidCount, const int* pnPids, int nMi, int nCol);

// Frees each node's path copy and then the node, from the head on.
void FreeHidDeviceList(HID_DEVICE_INFO* pHead);

// The interface's detail record (cbSize, then the device path); free() it.
PSP_DEVICE_INTERFACE_DETAIL_DATA_W GetInterfaceDetail(HDEVINFO hDevInfo, PSP_DEVICE_INTERFACE_DATA pInterfaceData);
