#pragma once

#include "tests/support/ImportPatch.h"

#include <windows.h>

#include <ostream>
#include <vector>

// One timer the program asked the system for: its window, id, period and procedure.
struct TIMER_REQUEST
{
    HWND hWnd;
    UINT_PTR nID;
    UINT nElapse;
    TIMERPROC pfnTimer;
};

bool operator==(const TIMER_REQUEST& a, const TIMER_REQUEST& b);
// Test output shows each field.
void PrintTo(const TIMER_REQUEST& request, std::ostream* pOut);

// Records every SetTimer call this executable makes while it lives and passes
// each on: what a timer is asked to do is checked without waiting for it.
class CTimerRequests
{
public:
    CTimerRequests();
    ~CTimerRequests();
    CTimerRequests(const CTimerRequests&) = delete;
    CTimerRequests& operator=(const CTimerRequests&) = delete;

    bool Applied() const { return m_patch.Applied(); }
    // The requests made for a window, in order; thread timers, as a test
    // script's, left out.
    std::vector<TIMER_REQUEST> ForWindows() const;

private:
    static UINT_PTR WINAPI RecordSetTimer(HWND hWnd, UINT_PTR nID, UINT nElapse, TIMERPROC pfnTimer);

    std::vector<TIMER_REQUEST> m_requests;
    CImportPatch m_patch;
    static CTimerRequests* s_pActive;
};
