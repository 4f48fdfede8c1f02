// The simulated device as its own process, for end-to-end runs and the demo.
// Runs until --stop is given on the same bus, or for --seconds; then prints
// what it recorded.
#include "SimDeviceOptions.h"

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    CSimDeviceOptions options;
    std::wstring strError;
    if (!SimParseOptions(argc, argv, &options, &strError))
    {
        fwprintf(stderr, L"%ls\n", strError.c_str());
        return 2;
    }
    if (!options.strBus.empty())
        SetEnvironmentVariableW(SIM_BUS_ENV, options.strBus.c_str());
    if (GetEnvironmentVariableW(SIM_BUS_ENV, nullptr, 0) == 0)
        SetEnvironmentVariableW(SIM_BUS_ENV, SIM_DEFAULT_BUS); // shared with the tool's process

    HANDLE hStop = CreateEventW(nullptr, TRUE, FALSE, SimStopEventName().c_str());
    if (options.bStop)
    {
        SetEvent(hStop);
        CloseHandle(hStop);
        return 0;
    }
    ResetEvent(hStop);

    CSimDevice device(options.config);
    if (!device.Plug())
    {
        fwprintf(stderr, L"cannot plug the device\n");
        return 1;
    }
    wprintf(L"plugged %ls\n", device.DevicePath(0).c_str());
    fflush(stdout);
    WaitForSingleObject(hStop, options.dwSeconds > 0 ? options.dwSeconds * 1000 : INFINITE);
    printf("opens %ld %ld\nopen_handles %ld %ld\n", device.Opens(0), device.Opens(1), device.OpenHandles(0),
           device.OpenHandles(1));
    device.Unplug();
    printf("%s", SimFormatRecord(device.Record()).c_str());
    CloseHandle(hStop);
    const CSimRecord record = device.Record();
    return record.protocolErrors.empty() ? 0 : 3;
}
