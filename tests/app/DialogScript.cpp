/*
 * Drives a modal dialog from a thread timer. Then and Do queue named steps, and Run installs the
 * timer and runs DoModal. Each tick looks only at the next step: it acts once that step's
 * condition holds, or ends the dialog once the step has waited too long. The static s_pRunning
 * lets the timer callback, which carries no context, find the running script. CTextLog and CPosLog
 * hook a control and record, in order, each text or position it is given, paired with a probe
 * value read at that moment.
 */
#include "DialogScript.h"

#include "tests/app/RealInput.h"
#include "tests/support/HangWatch.h"

#include <commctrl.h>

// Set only for the span of Run, so a tick that comes after DoModal returns does nothing.
CDialogScript* CDialogScript::s_pRunning = nullptr;

namespace
{
const UINT TICK_MS = 20;
} // namespace

CDialogScript& CDialogScript::Then(const char* pszName, std::function<bool()> ready, std::function<void()> act)
{
    m_steps.push_back(CStep{pszName, std::move(ready), std::move(act)});
    return *this;
}

CDialogScript& CDialogScript::Do(const char* pszName, std::function<void()> act)
{
    return Then(pszName, [] { return true; }, std::move(act));
}

INT_PTR CDialogScript::Run(CDialog& dlg, DWORD dwStepTimeoutMs)
{
    m_pDlg = &dlg;
    m_nNext = 0;
    m_dwStepTimeoutMs = dwStepTimeoutMs;
    m_dwStepStart = ::GetTickCount();
    m_strFailure.clear();
    s_pRunning = this;
    NoteStep();
    // With no window this is a thread timer, whose WM_TIMER the modal loop dispatches to OnTick.
    m_nTimer = ::SetTimer(nullptr, 0, TICK_MS, &CDialogScript::OnTick);
    const INT_PTR nResult = dlg.DoModal();
    CHangWatch::Note("dialog ended after step " + std::to_string(m_nNext));
    ::KillTimer(nullptr, m_nTimer);
    s_pRunning = nullptr;
    // A dialog closed early leaves m_nNext on the step it was waiting for, and the failure names
    // that step.
    if (m_strFailure.empty() && !Completed())
        m_strFailure = "dialog ended before step '" + m_steps[m_nNext].strName + "'";
    return nResult;
}

void CALLBACK CDialogScript::OnTick(HWND, UINT, UINT_PTR, DWORD)
{
    if (s_pRunning)
        s_pRunning->Tick();
}

void CDialogScript::Tick()
{
    if (m_bActing || m_nNext >= m_steps.size() || !m_pDlg->m_hWnd)
        return;
    CStep& step = m_steps[m_nNext];
    m_bActing = true;
    // No step looks or acts before the last pointer move has come back.
    const bool bReady = PointerMoveSettled() && step.ready();
    m_bActing = false;
    if (!bReady)
    {
        // Unsigned subtraction keeps the elapsed time right across a wrap of the tick count.
        if (::GetTickCount() - m_dwStepStart > m_dwStepTimeoutMs && m_strFailure.empty())
        {
            m_strFailure = "step '" + step.strName + "' timed out" +
                           (PointerMoveSettled() ? "" : " (the last pointer move never came back)");
            // Moving past the end stops every later tick from looking at a step.
            m_nNext = m_steps.size();
            CHangWatch::Note(m_strFailure + ", dialog ending");
            m_pDlg->EndDialog(IDABORT);
        }
        return;
    }
    // Advanced before acting, so an action that ends the dialog counts as run.
    ++m_nNext;
    m_bActing = true;
    CHangWatch::Note("acting on step '" + step.strName + "'");
    step.act();
    m_bActing = false;
    // Restarted after the action, so a slow action does not use up the next step's time.
    m_dwStepStart = ::GetTickCount();
    NoteStep();
}

void CDialogScript::NoteStep() const
{
    CHangWatch::Note(m_nNext < m_steps.size() ? "waiting for step '" + m_steps[m_nNext].strName + "'"
                                              : std::string("script done, dialog running"));
}

void CTextLog::Attach(HWND hWnd, std::function<long()> probe)
{
    m_probe = std::move(probe);
    m_hook.Attach(hWnd, [this](HWND, UINT nMessage, WPARAM, LPARAM lParam) {
        if (nMessage != WM_SETTEXT)
            return;
        const wchar_t* psz = reinterpret_cast<const wchar_t*>(lParam);
        m_texts.push_back(psz ? psz : L"");
        // Without a probe 0 is stored, so the text and probe vectors keep the same length.
        m_probes.push_back(m_probe ? m_probe() : 0);
    });
}

std::vector<std::wstring> CTextLog::Distinct() const
{
    std::vector<std::wstring> texts;
    for (const std::wstring& str : m_texts)
    {
        // Empty texts neither count nor break a run: {"A", "", "A", "B"} gives {"A", "B"}.
        if (!str.empty() && (texts.empty() || texts.back() != str))
            texts.push_back(str);
    }
    return texts;
}

long CTextLog::ProbeAt(const std::wstring& strText) const
{
    for (size_t i = 0; i < m_texts.size(); ++i)
    {
        // The first match in the whole log wins; the result is -1 when the text was never set.
        if (m_texts[i] == strText)
            return m_probes[i];
    }
    return -1;
}

void CPosLog::Attach(HWND hWnd, std::function<std::wstring()> probe)
{
    m_probe = std::move(probe);
    m_hook.Attach(hWnd, [this](HWND, UINT nMessage, WPARAM wParam, LPARAM) {
        if (nMessage == PBM_SETPOS)
        {
            m_positions.push_back(static_cast<int>(wParam));
            m_probes.push_back(m_probe ? m_probe() : std::wstring());
        }
        else if (nMessage == WM_PAINT)
            m_paints.push_back(m_probe ? m_probe() : std::wstring());
    });
}

std::wstring ControlText(HWND hDlg, int nID)
{
    wchar_t sz[256] = {};
    ::GetDlgItemTextW(hDlg, nID, sz, 256);
    return sz;
}
