/*
 * Turns the simulated device's command line into a CSimDeviceOptions, builds the name of the stop
 * event shared by a running device and a later --stop process, and renders a CSimRecord as text.
 * SimParseOptions walks argv once, matching each option by exact string and writing its arguments
 * into the config. ParseNumber and ParseExtra check the argument text, so a number with trailing
 * characters or a malformed --extra is rejected. The first bad option stops parsing; fields set by
 * earlier options stay set.
 */
#include "SimDeviceOptions.h"

#include <cstdio>
#include <cwchar>

namespace
{
// True only when the whole non-empty string is a number in nBase: "1f" in base 16 gives 31, but
// "1f " fails on the trailing space. *pn is written whenever wcstol runs.
bool ParseNumber(const wchar_t* psz, int nBase, long* pn)
{
    if (psz == nullptr || *psz == L'\0')
        return false;
    wchar_t* pEnd = nullptr;
    *pn = wcstol(psz, &pEnd, nBase);
    return *pEnd == L'\0';
}

// Reads VID and PID in hex, then MI and COL in decimal, each followed by a colon; only the fourth
// may end the string. "045e:0b12:-1:2:before" gives VID 0x045E, PID 0x0B12, MI -1, COL 2 and sets
// bBeforeDevice.
bool ParseExtra(const wchar_t* psz, CSimExtraInterface* pExtra)
{
    long n[4];
    // Zero-filled, so copying at most 31 characters always leaves a terminator.
    wchar_t szRest[32] = L"";
    wchar_t* pEnd = nullptr;
    const wchar_t* p = psz;
    for (int i = 0; i < 4; ++i)
    {
        n[i] = wcstol(p, &pEnd, i < 2 ? 16 : 10);
        // pEnd == p catches an empty or non-numeric field, as in "045e::0:0".
        if (pEnd == p || (*pEnd != L':' && *pEnd != L'\0') || (i < 3 && *pEnd != L':'))
            return false;
        p = *pEnd == L':' ? pEnd + 1 : pEnd;
    }
    if (pEnd != nullptr && *pEnd == L':')
        wcsncpy(szRest, p, 31);
    pExtra->wVid = static_cast<USHORT>(n[0]);
    pExtra->wPid = static_cast<USHORT>(n[1]);
    pExtra->nMi = static_cast<int>(n[2]);
    pExtra->nCol = static_cast<int>(n[3]);
    pExtra->bBeforeDevice = wcscmp(szRest, L"before") == 0;
    // Text after COL is accepted only when it is exactly "before". "1:2:0:0:x" fails even though
    // *pExtra was already filled, so the caller must not use it.
    return *pEnd == L'\0' || pExtra->bBeforeDevice;
}
} // namespace

bool SimParseOptions(int argc, const wchar_t* const* argv, CSimDeviceOptions* pOptions, std::wstring* pstrError)
{
    CSimDeviceConfig& c = pOptions->config;
    // Starts at 1 to skip the program name. Each option consumes nUsed entries: its own and those
    // of its arguments.
    for (int i = 1; i < argc; ++i)
    {
        const std::wstring strOpt = argv[i];
        const wchar_t* pszArg = i + 1 < argc ? argv[i + 1] : nullptr;
        const wchar_t* pszArg2 = i + 2 < argc ? argv[i + 2] : nullptr;
        long n = 0;
        bool bOk = true;
        int nUsed = 1;
        // Each lambda parses the option's first argument into one field and sets bOk. hex16 and
        // dec16 reject values outside 0..0xFFFF, decMs rejects negatives, and decInt takes any
        // long.
        auto hex16 = [&](USHORT* pw) { bOk = ParseNumber(pszArg, 16, &n) && n >= 0 && n <= 0xFFFF; *pw = static_cast<USHORT>(n); };
        auto dec16 = [&](USHORT* pw) { bOk = ParseNumber(pszArg, 10, &n) && n >= 0 && n <= 0xFFFF; *pw = static_cast<USHORT>(n); };
        auto decInt = [&](int* p) { bOk = ParseNumber(pszArg, 10, &n); *p = static_cast<int>(n); };
        auto decMs = [&](DWORD* p) { bOk = ParseNumber(pszArg, 10, &n) && n >= 0; *p = static_cast<DWORD>(n); };
        if (strOpt == L"--bus")
        {
            bOk = pszArg != nullptr && wcslen(pszArg) < SIM_BUS_NAME_CHARS;
            if (bOk)
                pOptions->strBus = pszArg;
            nUsed = 2;
        }
        else if (strOpt == L"--vid") { hex16(&c.wVid); nUsed = 2; }
        else if (strOpt == L"--pid") { hex16(&c.wPid); nUsed = 2; }
        else if (strOpt == L"--version") { hex16(&c.wVersion); nUsed = 2; }
        else if (strOpt == L"--usage-page") { hex16(&c.wUsagePage); nUsed = 2; }
        else if (strOpt == L"--usage") { hex16(&c.wUsage); nUsed = 2; }
        else if (strOpt == L"--in") { dec16(&c.wInputLen); nUsed = 2; }
        else if (strOpt == L"--out") { dec16(&c.wOutputLen); nUsed = 2; }
        else if (strOpt == L"--no-interface1") c.bInterface1Missing = true;
        else if (strOpt == L"--refuse-open" || strOpt == L"--detail")
        {
            nUsed = 3;
            // Takes two arguments: an interface index, 0 or 1, and a mode word. An unknown word
            // maps to the NONE or NORMAL value, which the checks below turn into a failure.
            bOk = ParseNumber(pszArg, 10, &n) && (n == 0 || n == 1) && pszArg2 != nullptr;
            if (bOk && strOpt == L"--refuse-open")
            {
                const std::wstring s = pszArg2;
                c.nOpenRefusal[n] = s == L"read" ? SIM_REFUSE_READ : s == L"write" ? SIM_REFUSE_WRITE : SIM_REFUSE_NONE;
                bOk = c.nOpenRefusal[n] != SIM_REFUSE_NONE;
            }
            else if (bOk)
            {
                const std::wstring s = pszArg2;
                c.nDetailMode[n] = s == L"zero" ? SIM_DETAIL_SIZE_ZERO : s == L"second-fails" ? SIM_DETAIL_SECOND_FAILS : SIM_DETAIL_NORMAL;
                bOk = c.nDetailMode[n] != SIM_DETAIL_NORMAL;
            }
        }
        else if (strOpt == L"--caps-fail")
        {
            bOk = ParseNumber(pszArg, 10, &n) && (n == 0 || n == 1);
            if (bOk)
                c.bCapsFail[n] = true;
            nUsed = 2;
        }
        else if (strOpt == L"--extra")
        {
            CSimExtraInterface extra;
            bOk = pszArg != nullptr && ParseExtra(pszArg, &extra);
            if (bOk)
                c.extras.push_back(extra);
            nUsed = 2;
        }
        else if (strOpt == L"--refuse-start") c.bRefuseStart = true;
        else if (strOpt == L"--negative-percent-at") { decInt(&c.nNegativePercentAtChunk); nUsed = 2; }
        else if (strOpt == L"--percent") { decInt(&c.nReportedPercent); nUsed = 2; }
        else if (strOpt == L"--wrong-code-at") { decInt(&c.nWrongCodeAtMessage); nUsed = 2; }
        else if (strOpt == L"--silent-at") { decInt(&c.nSilentAtMessage); nUsed = 2; }
        else if (strOpt == L"--response-bytes") { decMs(&c.dwResponseBytes); bOk = bOk && c.dwResponseBytes >= 1 && c.dwResponseBytes <= 12; nUsed = 2; }
        else if (strOpt == L"--split")
        {
            const std::wstring s = pszArg ? pszArg : L"";
            c.nSplitFault = s == L"repeat" ? SIM_SPLIT_REPEAT : s == L"out-of-order" ? SIM_SPLIT_OUT_OF_ORDER : SIM_SPLIT_NONE;
            bOk = c.nSplitFault != SIM_SPLIT_NONE;
            nUsed = 2;
        }
        else if (strOpt == L"--stall-at") { decInt(&c.nStallAtReport); nUsed = 2; }
        else if (strOpt == L"--stall-ms") { decMs(&c.dwStallMs); nUsed = 2; }
        else if (strOpt == L"--vanish-at") { decInt(&c.nVanishAtReport); nUsed = 2; }
        else if (strOpt == L"--pacing") { decMs(&c.dwPacingMs); nUsed = 2; }
        else if (strOpt == L"--pacing-deadlines") c.bPacingOnDeadlines = true;
        else if (strOpt == L"--restart")
        {
            const std::wstring s = pszArg ? pszArg : L"";
            // Unlike --split, "normal" is valid here, so a bad word is caught by this test rather
            // than by the mapped value.
            bOk = s == L"normal" || s == L"never-leaves" || s == L"never-returns";
            c.nRestartMode = s == L"never-leaves" ? SIM_RESTART_NEVER_LEAVES
                             : s == L"never-returns" ? SIM_RESTART_NEVER_RETURNS : SIM_RESTART_NORMAL;
            nUsed = 2;
        }
        else if (strOpt == L"--restart-leave-ms") { decMs(&c.dwRestartLeaveMs); nUsed = 2; }
        else if (strOpt == L"--restart-return-ms") { decMs(&c.dwRestartReturnMs); nUsed = 2; }
        else if (strOpt == L"--seconds") { decMs(&pOptions->dwSeconds); nUsed = 2; }
        else if (strOpt == L"--stop") pOptions->bStop = true;
        else
            bOk = false;
        // A second guard: an option whose arguments would run past the end of argv fails.
        if (bOk && i + nUsed > argc)
            bOk = false;
        if (!bOk)
        {
            *pstrError = L"bad option: " + strOpt;
            return false;
        }
        // Together with the loop's ++i, this skips the consumed arguments: "--vid 1234" has nUsed
        // 2, so i advances by 2.
        i += nUsed - 1;
    }
    return true;
}

std::wstring SimStopEventName()
{
    wchar_t szBus[SIM_BUS_NAME_CHARS];
    SimBusName(szBus, SIM_BUS_NAME_CHARS);
    // Joins a fixed prefix in the session-local namespace with the current bus name. A --stop run
    // on the same bus therefore names the same event as the running device.
    return std::wstring(L"Local\\TolvaneSimStop-") + szBus;
}

std::string SimFormatRecord(const CSimRecord& r)
{
    std::string s;
    char sz[256];
    // Booleans print as 0 or 1 and the CRC as eight hex digits. protocol_errors gives the count of
    // the "error" lines appended at the end.
    snprintf(sz, sizeof(sz),
             "reports %ld\nmessages %ld\nstarts %ld\nchunks %ld\nresponses %ld\nresponse_reports %ld\nsilenced %ld\n"
             "image_complete %d\nimage_matches %d\nimage_crc32 %08lx\nplugs %ld\nrestarts %ld\nprotocol_errors %zu\n",
             r.nReports, r.nMessages, r.nStarts, r.nChunksAccepted, r.nResponses, r.nResponseReports, r.nSilenced,
             r.bImageComplete ? 1 : 0, r.bImageMatches ? 1 : 0, static_cast<unsigned long>(r.dwImageCrc32), r.nPlugs,
             r.nRestarts, r.protocolErrors.size());
    s += sz;
    snprintf(sz, sizeof(sz), "silenced_at %lld\nstalled_at %lld\n", static_cast<long long>(r.llSilencedAt),
             static_cast<long long>(r.llStalledAt));
    s += sz;
    // Each protocol error becomes its own line, in stored order.
    for (const std::string& strError : r.protocolErrors)
        s += "error " + strError + "\n";
    return s;
}
