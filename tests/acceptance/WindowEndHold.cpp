/*
 * Attaches to the tool as a debugger on a thread of its own and puts one-byte breakpoints at the
 * start of SetWindowPos, DestroyWindow and, when a status line is given, SetWindowTextW in the
 * tool's process. On each hit the original byte is restored and the thread rewound. A call that
 * hides or destroys the watched window runs the hold callback and removes every breakpoint. Any
 * other call is stepped over one instruction with the trap flag, then its breakpoint is written
 * back. The constructor starts the thread, WaitArmed reports when arming has finished, and the
 * destructor signals quit and joins.
 */
#include "WindowEndHold.h"

#include <psapi.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace
{
// The breakpoint instruction written over each function's first byte.
const BYTE INT3 = 0xCC;
// The trap flag in EFlags: the thread raises a single-step exception after its next instruction.
const DWORD TRAP_FLAG = 0x100;
// How often the quit event is checked while no debug event comes.
const DWORD EVENT_WAIT_MS = 50;
// SetWindowPos's seventh argument, its flags, at the function's first
// instruction: above the return address and the four registers' home space.
const ULONG_PTR FLAGS_ARGUMENT_OFFSET = 0x38;
// Longer than any status text.
const size_t MAX_TEXT_CHARS = 512;

// A user32 function's address in the other process: the same offset in the
// module of the same name that holds it here.
ULONG_PTR RemoteAddress(HANDLE hProcess, const char* pszFunction)
{
    const auto pLocal = reinterpret_cast<const BYTE*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), pszFunction)));
    HMODULE hLocalModule = nullptr;
    // Finds the module actually holding the function here without taking a reference, and its name
    // is then looked up in the tool.
    if (pLocal == nullptr ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(pLocal), &hLocalModule))
        return 0;
    wchar_t szLocal[MAX_PATH] = {};
    GetModuleBaseNameW(GetCurrentProcess(), hLocalModule, szLocal, MAX_PATH);

    std::vector<HMODULE> modules(512);
    DWORD cbNeeded = 0;
    if (!EnumProcessModulesEx(hProcess, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &cbNeeded,
                              LIST_MODULES_ALL))
        return 0;
    // With 512 slots, cbNeeded may report more modules than were filled, so the list is cut to the
    // filled ones. For example, 200 modules on 64-bit report 1600 bytes and keep 200 entries.
    modules.resize(std::min<size_t>(modules.size(), cbNeeded / sizeof(HMODULE)));
    for (HMODULE hRemote : modules)
    {
        wchar_t szName[MAX_PATH] = {};
        GetModuleBaseNameW(hProcess, hRemote, szName, MAX_PATH);
        if (_wcsicmp(szName, szLocal) != 0)
            continue;
        // For a function at 0x10023450 in a module at 0x10000000 here, and that module at
        // 0x20000000 in the tool, this gives 0x20023450.
        const ULONG_PTR pRemote = reinterpret_cast<ULONG_PTR>(hRemote) +
                                  static_cast<ULONG_PTR>(pLocal - reinterpret_cast<const BYTE*>(hLocalModule));
        // Same module, same build: the code there must be the code here.
        BYTE code[16] = {};
        SIZE_T cbRead = 0;
        // A module of that name whose bytes differ is passed over; when none match, the result is
        // 0 and arming fails.
        if (ReadProcessMemory(hProcess, reinterpret_cast<void*>(pRemote), code, sizeof(code), &cbRead) &&
            memcmp(code, pLocal, sizeof(code)) == 0)
            return pRemote;
    }
    return 0;
}

// Reads Rip, Rsp and EFlags (control) and Rcx and Rdx (integer). On success the caller owns the
// thread handle and must close it.
bool ThreadContext(DWORD dwThreadId, CONTEXT* pContext, HANDLE* phThread)
{
    *phThread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, dwThreadId);
    if (*phThread == nullptr)
        return false;
    pContext->ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    if (GetThreadContext(*phThread, pContext))
        return true;
    CloseHandle(*phThread);
    return false;
}
} // namespace

CWindowEndHold::CWindowEndHold(HANDLE hProcess, DWORD dwProcessId, HWND hWnd, std::function<void()> onHold,
                               HWND hStatus, std::function<void(const std::wstring&)> onStatusText)
    : m_hProcess(hProcess), m_dwProcessId(dwProcessId), m_hWnd(hWnd), m_onHold(std::move(onHold)),
      m_hStatus(hStatus), m_onStatusText(std::move(onStatusText)),
      m_hArmed(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_hQuit(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    m_thread = std::thread([this] { Run(); });
}

CWindowEndHold::~CWindowEndHold()
{
    // Quit is honoured only when no step is pending, and the join waits for Run to detach or to
    // see the process exit.
    SetEvent(m_hQuit);
    m_thread.join();
    CloseHandle(m_hQuit);
    CloseHandle(m_hArmed);
}

bool CWindowEndHold::WaitArmed(DWORD dwTimeoutMs) const
{
    // Run sets the event whether arming worked or not, after storing m_bArmOk, so a timeout or a
    // failed attach both give false.
    return WaitForSingleObject(m_hArmed, dwTimeoutMs) == WAIT_OBJECT_0 && m_bArmOk;
}

// A debugging session belongs to the thread that attached: all of it runs here.
void CWindowEndHold::Run()
{
    // The session belongs to this thread. If attaching fails, the event is still set so that
    // WaitArmed does not wait out its timeout.
    if (!DebugActiveProcess(m_dwProcessId))
    {
        SetEvent(m_hArmed);
        return;
    }
    // Without this, detaching or this program ending would end the tool.
    DebugSetProcessKillOnExit(FALSE);
    // Arming stops at the first failure. Breakpoints already written stay, and Disarm removes them
    // before detaching.
    m_bArmOk = Arm(&m_hide, "SetWindowPos") && Arm(&m_destroy, "DestroyWindow") &&
               (m_hStatus == nullptr || Arm(&m_setText, "SetWindowTextW"));
    SetEvent(m_hArmed);
    bool bEnded = false;
    while (!bEnded)
    {
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, EVENT_WAIT_MS))
        {
            // A step over a call for another window must finish before detaching.
            if (WaitForSingleObject(m_hQuit, 0) == WAIT_OBJECT_0 && m_pStepping == nullptr)
                break;
            continue;
        }
        DWORD dwContinue = DBG_CONTINUE;
        bEnded = OnEvent(event, &dwContinue);
        // The tool's thread stays stopped until this call. Because onHold runs inside OnEvent, the
        // tool waits for the whole time onHold runs.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, dwContinue);
    }
    // Only when quitting with the tool alive: the original bytes go back first, so no INT3 is left
    // for the tool to hit after the debugger has gone.
    if (!bEnded)
    {
        Disarm();
        DebugActiveProcessStop(m_dwProcessId);
    }
}

bool CWindowEndHold::Arm(CBreak* pBreak, const char* pszFunction)
{
    pBreak->pAt = RemoteAddress(m_hProcess, pszFunction);
    SIZE_T cbRead = 0;
    // The original byte is saved before it is overwritten; OnBreak and Disarm write it back.
    return pBreak->pAt != 0 &&
           ReadProcessMemory(m_hProcess, reinterpret_cast<void*>(pBreak->pAt), &pBreak->bOriginal, 1, &cbRead) &&
           Write(*pBreak, INT3);
}

bool CWindowEndHold::Write(const CBreak& brk, BYTE b)
{
    DWORD dwOld = 0;
    void* p = reinterpret_cast<void*>(brk.pAt);
    // Code pages are made writable for the one byte, their protection is restored, and the
    // instruction cache is flushed so the tool runs the new byte.
    if (!VirtualProtectEx(m_hProcess, p, 1, PAGE_EXECUTE_READWRITE, &dwOld))
        return false;
    SIZE_T cbWritten = 0;
    const BOOL bOk = WriteProcessMemory(m_hProcess, p, &b, 1, &cbWritten);
    VirtualProtectEx(m_hProcess, p, 1, dwOld, &dwOld);
    FlushInstructionCache(m_hProcess, p, 1);
    return bOk != FALSE;
}

void CWindowEndHold::Disarm()
{
    for (CBreak* pBreak : {&m_hide, &m_destroy, &m_setText})
    {
        if (pBreak->pAt != 0)
            Write(*pBreak, pBreak->bOriginal);
        // Once pAt is zeroed, a pending single step no longer writes the breakpoint back, and any
        // later hit at that address is not taken as ours.
        pBreak->pAt = 0;
    }
}

bool CWindowEndHold::OnEvent(const DEBUG_EVENT& event, DWORD* pdwContinue)
{
    switch (event.dwDebugEventCode)
    {
    case CREATE_PROCESS_DEBUG_EVENT:
        // The debugger is handed these file handles, so they are closed here rather than left open
        // for the session.
        if (event.u.CreateProcessInfo.hFile != nullptr)
            CloseHandle(event.u.CreateProcessInfo.hFile);
        return false;
    case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr)
            CloseHandle(event.u.LoadDll.hFile);
        return false;
    case EXIT_PROCESS_DEBUG_EVENT:
        return true;
    case EXCEPTION_DEBUG_EVENT:
    {
        const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
        const ULONG_PTR pAt = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
        CBreak* pBreak = nullptr;
        // Picks the breakpoint at the exception's address; a zero address never matches, so
        // disarmed breakpoints are skipped.
        for (CBreak* pArmed : {&m_hide, &m_destroy, &m_setText})
            pBreak = pAt != 0 && pAt == pArmed->pAt ? pArmed : pBreak;
        if (record.ExceptionCode == EXCEPTION_BREAKPOINT && pBreak != nullptr)
            OnBreak(pBreak, event.dwThreadId);
        else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && m_pStepping != nullptr)
            OnSingleStep(event.dwThreadId);
        else if (record.ExceptionCode != EXCEPTION_BREAKPOINT)
            *pdwContinue = DBG_EXCEPTION_NOT_HANDLED; // the tool's own, not ours
        return false;
    }
    default:
        return false;
    }
}

// A text in the tool's memory, read a character at a time: the string may
// end just before a page that cannot be read.
std::wstring CWindowEndHold::RemoteText(ULONG_PTR pText) const
{
    std::wstring strText;
    wchar_t ch = L'\0';
    SIZE_T cbRead = 0;
    // Stops at the terminator, at MAX_TEXT_CHARS, or at the first character that cannot be read,
    // and keeps what was read. A null pointer gives an empty text.
    while (pText != 0 && strText.size() < MAX_TEXT_CHARS &&
           ReadProcessMemory(m_hProcess, reinterpret_cast<void*>(pText + strText.size() * sizeof(wchar_t)), &ch,
                             sizeof(ch), &cbRead) &&
           ch != L'\0')
        strText += ch;
    return strText;
}

bool CWindowEndHold::IsWindowEnd(const CBreak* pBreak, const CONTEXT& context) const
{
    if (pBreak == &m_setText)
        return false;
    // Both take the window as their first argument (RCX).
    if (reinterpret_cast<HWND>(context.Rcx) != m_hWnd)
        return false;
    // Any DestroyWindow of the watched window is its end. SetWindowPos counts only when
    // SWP_HIDEWINDOW is in its flags, so moves and resizes pass, and flags that cannot be read
    // count as no end.
    if (pBreak == &m_destroy)
        return true;
    UINT uFlags = 0;
    SIZE_T cbRead = 0;
    return ReadProcessMemory(m_hProcess, reinterpret_cast<void*>(context.Rsp + FLAGS_ARGUMENT_OFFSET), &uFlags,
                             sizeof(uFlags), &cbRead) &&
           (uFlags & SWP_HIDEWINDOW) != 0;
}

void CWindowEndHold::OnBreak(CBreak* pBreak, DWORD dwThreadId)
{
    CONTEXT context = {};
    HANDLE hThread = nullptr;
    if (!ThreadContext(dwThreadId, &context, &hThread))
        return;
    // Back to the function's first instruction, as it was.
    Write(*pBreak, pBreak->bOriginal);
    // The INT3 has run, so Rip is one byte past the function's start; it is moved back so the
    // restored instruction runs whole.
    context.Rip = pBreak->pAt;
    // SetWindowTextW(hWnd, pszText): the window in RCX, the text in RDX.
    if (pBreak == &m_setText && reinterpret_cast<HWND>(context.Rcx) == m_hStatus)
        m_onStatusText(RemoteText(context.Rdx));
    if (IsWindowEnd(pBreak, context))
    {
        // Once onHold returns, every breakpoint is removed, and the tool goes on into the original
        // function with nothing left to stop it.
        m_bHeld = true;
        m_onHold();
        Disarm();
    }
    else
    {
        // Another call: run its first instruction, then put the break back.
        context.EFlags |= TRAP_FLAG;
        // A pending step also keeps Run from detaching until the step's event has come.
        m_pStepping = pBreak;
    }
    SetThreadContext(hThread, &context);
    CloseHandle(hThread);
}

void CWindowEndHold::OnSingleStep(DWORD dwThreadId)
{
    // The function's first instruction has run, so the INT3 goes back and the next call breaks
    // again, unless Disarm has cleared it meanwhile.
    if (m_pStepping->pAt != 0)
        Write(*m_pStepping, INT3);
    m_pStepping = nullptr;
    CONTEXT context = {};
    HANDLE hThread = nullptr;
    if (ThreadContext(dwThreadId, &context, &hThread))
    {
        // Cleared so that no further single-step events follow on this thread.
        context.EFlags &= ~TRAP_FLAG;
        SetThreadContext(hThread, &context);
        CloseHandle(hThread);
    }
}
