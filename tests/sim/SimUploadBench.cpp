// Prints how long whole uploads to the simulated device take, report by
// report through the bus, at each output report length and pacing.
// Not a test: run by hand beside the stand-ins, e.g.
//   WINEDLLOVERRIDES=setupapi,hid=n,b scripts/wine-run.sh build/simtests/sim_upload_bench.exe
#include "sim/SimDevice.h"
#include "tests/sim/ScriptedClient.h"

#include "FirmwareImage.h"

#include <cstdio>
#include <string>

int main()
{
    const USHORT lengths[] = {17, 65, 1025};
    const DWORD pacings[] = {0, 1};
    printf("%8s %8s %9s %10s %12s\n", "out_len", "pacing", "reports", "ms", "us/report");
    for (DWORD dwPacing : pacings)
    {
        for (USHORT wLen : lengths)
        {
            // A 1 ms pacing at 17 bytes takes minutes; it adds nothing the others do not show.
            if (dwPacing > 0 && wLen == 17)
                continue;
            CSimDeviceConfig config;
            config.wOutputLen = wLen;
            config.dwPacingMs = dwPacing;
            config.nRestartMode = SIM_RESTART_NEVER_LEAVES;
            CSimDevice device(config);
            if (!device.Plug())
                return 1;
            CScriptedClient client(device.DevicePath(0), wLen, config.wInputLen);
            LARGE_INTEGER qwFreq, qwStart, qwEnd;
            QueryPerformanceFrequency(&qwFreq);
            QueryPerformanceCounter(&qwStart);
            std::string strWhere;
            const bool bOk = client.Upload(g_firmwareImage, FIRMWARE_IMAGE_SIZE, &strWhere);
            QueryPerformanceCounter(&qwEnd);
            const double dMs = 1000.0 * static_cast<double>(qwEnd.QuadPart - qwStart.QuadPart) / static_cast<double>(qwFreq.QuadPart);
            const CSimRecord record = device.Record();
            printf("%8u %8lu %9ld %10.0f %12.1f%s\n", wLen, dwPacing, record.nReports, dMs,
                   1000.0 * dMs / static_cast<double>(record.nReports), bOk && record.bImageMatches ? "" : "  FAILED");
        }
    }
    return 0;
}
