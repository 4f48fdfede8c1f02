#pragma once

#include "framework/Framework.h"
#include "tests/app/WindowHook.h"

#include <functional>
#include <string>
#include <vector>

// Runs a dialog modally while a script acts on it from a thread timer. Each
// step waits until its condition holds, then acts, and the next step begins.
// A step not ready within the step time-out fails the script, which then ends
// the dialog with IDABORT. No step is looked at before the system has
// reported the last pointer move back (PointerMoveSettled). Ticks that come
// while an action runs (from an upgrade's own message handling) are skipped,
// so actions never nest.
class CDialogScript
{
public:
    // For a step that waits out a whole upgrade of a slow (1 ms a report)
    // device: about 9 s on a quiet machine, several times that on a busy one.
    static const DWORD UPGRADE_STEP_TIMEOUT_MS = 90000;

    CDialogScript& Then(const char* pszName, std::function<bool()> ready, std::function<void()> act);
    // A step that acts on the first tick.
    CDialogScript& Do(const char* pszName, std::function<void()> act);

    // Runs the dialog and returns DoModal's result.
    INT_PTR Run(CDialog& dlg, DWORD dwStepTimeoutMs = 15000);

    // The step that timed out, empty when every step ran.
    const std::string& Failure() const { return m_strFailure; }
    // Whether every step ran.
    bool Completed() const { return m_nNext == m_steps.size(); }

private:
    struct CStep
    {
        std::string strName;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD);
    void Tick();
    void NoteStep() const;

    std::vector<CStep> m_steps;
    size_t m_nNext = 0;
    DWORD m_dwStepStart = 0;
    DWORD m_dwStepTimeoutMs = 0;
    bool m_bActing = false;
    std::string m_strFailure;
    CDialog* m_pDlg = nullptr;
    UINT_PTR m_nTimer = 0;
    static CDialogScript* s_pRunning;
};

// Every text that a control was given through WM_SETTEXT, in order.
class CTextLog
{
public:
    // The probe is read with each text, e.g. a device counter.
    void Attach(HWND hWnd, std::function<long()> probe = nullptr);
    const std::vector<std::wstring>& Texts() const { return m_texts; }
    const std::vector<long>& Probes() const { return m_probes; }
    // The probe's value when this text was first set after the previous one.
    long ProbeAt(const std::wstring& strText) const;
    // The texts that were not empty, with repeats of the one before dropped.
    std::vector<std::wstring> Distinct() const;

private:
    CWindowHook m_hook;
    std::function<long()> m_probe;
    std::vector<std::wstring> m_texts;
    std::vector<long> m_probes;
};

// Every position a progress bar was given through PBM_SETPOS, in order, and
// every paint of it.
class CPosLog
{
public:
    // The probe is read with each position, before the position is taken.
    void Attach(HWND hWnd, std::function<std::wstring()> probe = nullptr);
    const std::vector<int>& Positions() const { return m_positions; }
    const std::vector<std::wstring>& Probes() const { return m_probes; }
    // The probe read as each paint began.
    const std::vector<std::wstring>& Paints() const { return m_paints; }

private:
    CWindowHook m_hook;
    std::function<std::wstring()> m_probe;
    std::vector<int> m_positions;
    std::vector<std::wstring> m_probes;
    std::vector<std::wstring> m_paints;
};

// The window text of a dialog's control.
std::wstring ControlText(HWND hDlg, int nID);
