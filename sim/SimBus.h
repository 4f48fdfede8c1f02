#pragma once

#include <windows.h>

// The simulated HID bus: a table of interfaces in named shared memory that the
// simulated devices fill (in any process) and the stand-in setupapi.dll and
// hid.dll read (in the tool's process), plus call counters.
//
// A bus is named by the environment variable TOLVANE_SIM_BUS; "default" when
// unset. The in-process device library gives each process a private bus of its
// own (see CSimDevice), so test processes running side by side never meet.
//
// Each present interface is a message-mode named pipe whose name is the device
// path the stand-in setupapi.dll reports, e.g.
//   \\.\pipe\tolvane-sim-<bus>-hid#vid_1a2c&pid_1525&mi_00#<n>&0&0000#{4d1e55b2-...}
// One pipe message is one HID report, report ID byte first. A client's
// handle reads the pipe in byte mode (nobody sets message mode on it), so a
// client must read with a buffer of exactly the input report length, as the
// tool does; a longer buffer could take two queued reports at once.

extern const wchar_t SIM_BUS_ENV[];          // L"TOLVANE_SIM_BUS"
extern const wchar_t SIM_DEFAULT_BUS[];      // L"default"

enum : int
{
    SIM_MAX_INTERFACES = 16,
    SIM_PATH_CHARS = 260,
    SIM_BUS_NAME_CHARS = 64,
};

// How the stand-in answers the interface's detail queries.
enum SIM_DETAIL_MODE : LONG
{
    SIM_DETAIL_NORMAL = 0,
    SIM_DETAIL_SIZE_ZERO = 1,     // the size query fails and reports 0 bytes
    SIM_DETAIL_SECOND_FAILS = 2,  // the size query works, the call with the buffer fails
};

// Stand-in functions, as counted in SIM_BUS_STATE::nCalls.
enum SIM_CALL : int
{
    SIM_CALL_GET_CLASS_DEVS,
    SIM_CALL_ENUM_DEVICE_INTERFACES,
    SIM_CALL_GET_INTERFACE_DETAIL,
    SIM_CALL_DESTROY_DEVICE_INFO_LIST,
    SIM_CALL_GET_ATTRIBUTES,
    SIM_CALL_GET_PREPARSED_DATA,
    SIM_CALL_FREE_PREPARSED_DATA,
    SIM_CALL_GET_CAPS,
    SIM_CALL_COUNT
};

struct SIM_INTERFACE_ENTRY
{
    LONG bPresent;
    LONG nDetailMode; // SIM_DETAIL_MODE
    LONG nOwner;      // the device that placed it (0: free slot)
    LONG bCapsFail;   // HidP_GetCaps fails on its preparsed data
    USHORT wVid;
    USHORT wPid;
    USHORT wVersion;
    USHORT wUsagePage;
    USHORT wUsage;
    USHORT wInputLen;  // report ID byte included
    USHORT wOutputLen; // report ID byte included
    WCHAR szPath[SIM_PATH_CHARS];
    // Client opens the device has taken in since it listed the interface: a
    // client that opens faster than a device short of the processor takes
    // in can wait for it, as a real device's opens never fail for that.
    LONG nOpensTaken;
};

struct SIM_BUS_STATE
{
    LONG nCalls[SIM_CALL_COUNT];
    LONG nOpenDeviceInfoSets; // sets handed out by the stand-in and not yet destroyed
    LONG nOpenPreparsedData;  // preparsed-data blocks handed out and not yet freed
    LONG nNextOwner;
    LONG nNextInstance;
    SIM_INTERFACE_ENTRY interfaces[SIM_MAX_INTERFACES]; // enumeration order = slot order
};

// The current bus name (from the environment) into pszOut.
void SimBusName(wchar_t* pszOut, DWORD cchOut);

// Maps the current bus, creating it when new; the view stays mapped for the
// life of the process. Null only when the mapping cannot be made.
SIM_BUS_STATE* SimBusState();

// Holds the bus's named mutex for a scope; the table is read and written under it.
class CSimBusLock
{
public:
    CSimBusLock();
    ~CSimBusLock();
    CSimBusLock(const CSimBusLock&) = delete;
    CSimBusLock& operator=(const CSimBusLock&) = delete;

private:
    HANDLE m_hMutex;
};

void SimBusCount(SIM_CALL nCall);

// Copies the present entry whose pipe the handle was opened on; false when the
// handle is no pipe of this bus or its interface has left.
bool SimBusFindByHandle(HANDLE hFile, SIM_INTERFACE_ENTRY* pOut);
