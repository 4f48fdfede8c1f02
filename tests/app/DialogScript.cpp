#include "DialogScript.h"

#include "tests/app/RealInput.h"
#include "tests/support/HangWatch.h"

#include <commctrl.h>

CDialogScript* CDialogScript::s_pRunning = nullptr;

namespace
{
const UINT TICK_MS = 20;
const UINT_PTR LOG_SUBCLASS_ID = 0x7E57;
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
    m_nTimer = ::SetTimer(nullptr, 0, TICK_MS, &CDialogScript::OnTick);
    const INT_PTR nResult = dlg.DoModal();
    CHangWatch::Note("dialog ended after step " + std::to_string(m_nNext));
    ::KillTimer(nullptr, m_nTimer);
    s_pRunning = nullptr;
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
        if (::GetTickCount() - m_dwStepStart > m_dwStepTimeoutMs && m_strFailure.empty())
        {
            m_strFailure = "step '" + step.strName + "' timed out" +
                           (PointerMoveSettled() ? "" : " (the last pointer move never came back)");
            m_nNext = m_steps.size();
            CHangWatch::Note(m_strFailure + ", dialog ending");
            m_pDlg->EndDialog(IDABORT);
        }
        return;
    }
    ++m_nNext;
    m_bActing = true;
    CHangWatch::Note("acting on step '" + step.strName + "'");
    step.act();
    m_bActing = false;
    m_dwStepStart = ::GetTickCount();
    NoteStep();
}

void CDialogScript::NoteStep() const
{
    CHangWatch::Note(m_nNext < m_steps.size() ? "waiting for step '" + m_steps[m_nNext].strName + "'"
                                              : std::string("script done, dialog running"));
}

CTextLog::~CTextLog()
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::RemoveWindowSubclass(m_hWnd, &CTextLog::Proc, LOG_SUBCLASS_ID);
}

void CTextLog::Attach(HWND hWnd, std::function<long()> probe)
{
    m_hWnd = hWnd;
    m_probe = std::move(probe);
    ::SetWindowSubclass(hWnd, &CTextLog::Proc, LOG_SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
}

std::vector<std::wstring> CTextLog::Distinct() const
{
    std::vector<std::wstring> texts;
    for (const std::wstring& str : m_texts)
    {
        if (!str.empty() && (texts.empty() || texts.back() != str))
            texts.push_back(str);
    }
    return texts;
}

long CTextLog::ProbeAt(const std::wstring& strText) const
{
    for (size_t i = 0; i < m_texts.size(); ++i)
    {
        if (m_texts[i] == strText)
            return m_probes[i];
    }
    return -1;
}

LRESULT CALLBACK CTextLog::Proc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR dwRef)
{
    if (nMessage == WM_SETTEXT)
    {
        const wchar_t* psz = reinterpret_cast<const wchar_t*>(lParam);
        CTextLog* pLog = reinterpret_cast<CTextLog*>(dwRef);
        pLog->m_texts.push_back(psz ? psz : L"");
        pLog->m_probes.push_back(pLog->m_probe ? pLog->m_probe() : 0);
    }
    else if (nMessage == WM_NCDESTROY)
    {
        ::RemoveWindowSubclass(hWnd, &CTextLog::Proc, LOG_SUBCLASS_ID);
        reinterpret_cast<CTextLog*>(dwRef)->m_hWnd = nullptr;
    }
    return ::DefSubclassProc(hWnd, nMessage, wParam, lParam);
}

CPosLog::~CPosLog()
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::RemoveWindowSubclass(m_hWnd, &CPosLog::Proc, LOG_SUBCLASS_ID);
}

void CPosLog::Attach(HWND hWnd, std::function<std::wstring()> probe)
{
    m_hWnd = hWnd;
    m_probe = std::move(probe);
    ::SetWindowSubclass(hWnd, &CPosLog::Proc, LOG_SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK CPosLog::Proc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR dwRef)
{
    if (nMessage == PBM_SETPOS)
    {
        CPosLog* pLog = reinterpret_cast<CPosLog*>(dwRef);
        pLog->m_positions.push_back(static_cast<int>(wParam));
        pLog->m_probes.push_back(pLog->m_probe ? pLog->m_probe() : std::wstring());
    }
    else if (nMessage == WM_PAINT)
    {
        CPosLog* pLog = reinterpret_cast<CPosLog*>(dwRef);
        pLog->m_paints.push_back(pLog->m_probe ? pLog->m_probe() : std::wstring());
    }
    else if (nMessage == WM_NCDESTROY)
    {
        ::RemoveWindowSubclass(hWnd, &CPosLog::Proc, LOG_SUBCLASS_ID);
        reinterpret_cast<CPosLog*>(dwRef)->m_hWnd = nullptr;
    }
    return ::DefSubclassProc(hWnd, nMessage, wParam, lParam);
}

std::wstring ControlText(HWND hDlg, int nID)
{
    wchar_t sz[256] = {};
    ::GetDlgItemTextW(hDlg, nID, sz, 256);
    return sz;
}
