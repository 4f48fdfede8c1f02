/*
 * Records the SetTimer calls made while a CTimerRequests object lives, by patching user32's
 * SetTimer import to RecordSetTimer. That function appends each request to the recorder in
 * s_pActive and then calls SetTimer itself. The constructor sets s_pActive and the destructor
 * clears it. operator== and PrintTo let gtest compare and print the requests.
 */
#include "TimerRequests.h"

CTimerRequests* CTimerRequests::s_pActive = nullptr;

bool operator==(const TIMER_REQUEST& a, const TIMER_REQUEST& b)
{
    return a.hWnd == b.hWnd && a.nID == b.nID && a.nElapse == b.nElapse && a.pfnTimer == b.pfnTimer;
}

void PrintTo(const TIMER_REQUEST& request, std::ostream* pOut)
{
    *pOut << "{window " << static_cast<const void*>(request.hWnd) << ", id " << request.nID << ", "
          << request.nElapse << " ms, procedure " << reinterpret_cast<const void*>(request.pfnTimer) << "}";
}

CTimerRequests::CTimerRequests() : m_patch("user32.dll", "SetTimer", &RecordSetTimer)
{
    s_pActive = this;
}

CTimerRequests::~CTimerRequests()
{
    s_pActive = nullptr;
}

std::vector<TIMER_REQUEST> CTimerRequests::ForWindows() const
{
    std::vector<TIMER_REQUEST> requests;
    // Thread timers, which carry a null window, are left out.
    for (const TIMER_REQUEST& request : m_requests)
        if (request.hWnd)
            requests.push_back(request);
    return requests;
}

// The windows and the scripts that ask for timers run on the test's one
// thread: the record takes no lock.
UINT_PTR WINAPI CTimerRequests::RecordSetTimer(HWND hWnd, UINT_PTR nID, UINT nElapse, TIMERPROC pfnTimer)
{
    if (CTimerRequests* p = s_pActive)
        p->m_requests.push_back(TIMER_REQUEST{hWnd, nID, nElapse, pfnTimer});
    // The static local looks up SetTimer once, on the first recorded call.
    static const auto pfnSetTimer =
        CImportPatch::Exported<UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC)>("user32.dll", "SetTimer");
    return pfnSetTimer(hWnd, nID, nElapse, pfnTimer);
}
