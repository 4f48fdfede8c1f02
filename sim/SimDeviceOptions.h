#pragma once

#include "SimDevice.h"

#include <string>

// TolvaneSimDevice.exe's command line: the device's knobs, one option each.
//
//   --bus NAME                 bus to plug into (sets TOLVANE_SIM_BUS; default: the environment's, else "default")
//   --vid HEX --pid HEX --version HEX --usage-page HEX --usage HEX
//   --in N --out N             input / output report length, report ID byte included
//   --no-interface1
//   --refuse-open I read|write  opens of interface I (0 or 1) asking for that access fail
//   --detail I zero|second-fails
//   --caps-fail I              HidP_GetCaps fails for interface I (0 or 1)
//   --extra VID:PID:MI:COL[:before]   an interface of another device (VID, PID hex; MI, COL decimal, -1 = none)
//   --refuse-start  --negative-percent-at K  --percent P  --wrong-code-at K  --silent-at K
//   --response-bytes N (1-12)
//   --split repeat|out-of-order  --vanish-at N (unplug for good at report N)
//   --stall-at K --stall-ms MS  (after report K take nothing for MS: writes meanwhile time out)
//   --pacing MS  --pacing-deadlines  (one report per MS on a schedule, not MS after each)
//   --restart normal|never-leaves|never-returns  --restart-leave-ms MS  --restart-return-ms MS
//   --seconds N                run this long, then unplug and exit (default: until --stop)
//   --stop                     tell the device running on the bus to unplug and exit
//
// The device process prints its record when it ends; exit code 0, or 3 when
// it recorded protocol errors (2: bad option, 1: could not plug).
struct CSimDeviceOptions
{
    CSimDeviceConfig config;
    std::wstring strBus;
    DWORD dwSeconds = 0; // 0: until stopped
    bool bStop = false;
};

// False with a message naming the bad option.
bool SimParseOptions(int argc, const wchar_t* const* argv, CSimDeviceOptions* pOptions, std::wstring* pstrError);

// The named event that --stop sets for the device on the current bus.
std::wstring SimStopEventName();

// The record as lines of "key value" text, for the device process to print.
std::string SimFormatRecord(const CSimRecord& record);
