#include "SimBus.h"

#include <cwchar>

const wchar_t SIM_BUS_ENV[] = L"TOLVANE_SIM_BUS";
const wchar_t SIM_DEFAULT_BUS[] = L"default";

namespace
{
const wchar_t PIPE_PREFIX[] = L"\\\\.\\pipe";

SRWLOCK s_lockView = SRWLOCK_INIT;
wchar_t s_szMappedBus[SIM_BUS_NAME_CHARS];
SIM_BUS_STATE* s_pState = nullptr;

void ObjectName(const wchar_t* pszKind, wchar_t* pszOut, size_t cchOut)
{
    wchar_t szBus[SIM_BUS_NAME_CHARS];
    SimBusName(szBus, SIM_BUS_NAME_CHARS);
    swprintf(pszOut, cchOut, L"Local\\TolvaneSim%ls-%ls", pszKind, szBus);
}

SIM_BUS_STATE* MapBus()
{
    wchar_t szName[128];
    ObjectName(L"Bus", szName, 128);
    // A mapping that another process made is opened; a new one starts zeroed.
    HANDLE hMap = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SIM_BUS_STATE), szName);
    if (hMap == nullptr)
        return nullptr;
    void* pView = MapViewOfFile(hMap, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SIM_BUS_STATE));
    // The handle stays open for the life of the process: a name lives only as
    // long as some handle to its object does, and others must find this one.
    if (pView == nullptr)
        CloseHandle(hMap);
    return static_cast<SIM_BUS_STATE*>(pView);
}
} // namespace

void SimBusName(wchar_t* pszOut, DWORD cchOut)
{
    DWORD n = GetEnvironmentVariableW(SIM_BUS_ENV, pszOut, cchOut);
    if (n == 0 || n >= cchOut)
        wcsncpy(pszOut, SIM_DEFAULT_BUS, cchOut);
    pszOut[cchOut - 1] = L'\0';
}

SIM_BUS_STATE* SimBusState()
{
    wchar_t szBus[SIM_BUS_NAME_CHARS];
    SimBusName(szBus, SIM_BUS_NAME_CHARS);

    AcquireSRWLockExclusive(&s_lockView);
    if (s_pState == nullptr || wcscmp(szBus, s_szMappedBus) != 0)
    {
        // A bus that was mapped before stays mapped: views handed out stay valid.
        SIM_BUS_STATE* pState = MapBus();
        if (pState != nullptr)
        {
            s_pState = pState;
            wcscpy(s_szMappedBus, szBus);
        }
    }
    SIM_BUS_STATE* pState = s_pState;
    ReleaseSRWLockExclusive(&s_lockView);
    return pState;
}

CSimBusLock::CSimBusLock()
{
    wchar_t szName[128];
    ObjectName(L"Lock", szName, 128);
    m_hMutex = CreateMutexW(nullptr, FALSE, szName);
    if (m_hMutex != nullptr)
        WaitForSingleObject(m_hMutex, INFINITE);
}

CSimBusLock::~CSimBusLock()
{
    if (m_hMutex != nullptr)
    {
        ReleaseMutex(m_hMutex);
        CloseHandle(m_hMutex);
    }
}

void SimBusCount(SIM_CALL nCall)
{
    if (SIM_BUS_STATE* pState = SimBusState())
        InterlockedIncrement(&pState->nCalls[nCall]);
}

bool SimBusFindByHandle(HANDLE hFile, SIM_INTERFACE_ENTRY* pOut)
{
    // The pipe file system names a pipe handle by the part after "\\.\pipe".
    union
    {
        FILE_NAME_INFO info;
        BYTE bytes[sizeof(FILE_NAME_INFO) + SIM_PATH_CHARS * sizeof(WCHAR)];
    } name;
    if (!GetFileInformationByHandleEx(hFile, FileNameInfo, &name, sizeof(name)))
        return false;
    const size_t cchName = name.info.FileNameLength / sizeof(WCHAR);
    const size_t cchPrefix = wcslen(PIPE_PREFIX);

    SIM_BUS_STATE* pState = SimBusState();
    if (pState == nullptr)
        return false;
    CSimBusLock lock;
    for (const SIM_INTERFACE_ENTRY& entry : pState->interfaces)
    {
        if (!entry.bPresent || _wcsnicmp(entry.szPath, PIPE_PREFIX, cchPrefix) != 0)
            continue;
        const wchar_t* pszTail = entry.szPath + cchPrefix;
        if (wcslen(pszTail) == cchName && _wcsnicmp(pszTail, name.info.FileName, cchName) == 0)
        {
            *pOut = entry;
            return true;
        }
    }
    return false;
}
