#pragma once

// The real main dialog, built from the program's resources, beside an
// in-process simulated device; with logs of its status line and its bar.
#include "app/TolvaneDlg.h"

#include "sim/SimDevice.h"
#include "tests/app/DialogScript.h"
#include "tests/app/ProgramResources.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class DialogWithDevice : public testing::Test
{
protected:
    CSimDevice& Plug(const CSimDeviceConfig& config = CSimDeviceConfig())
    {
        m_pDevice.reset();
        m_pDevice.reset(new CSimDevice(config));
        EXPECT_TRUE(m_pDevice->Plug());
        return *m_pDevice;
    }

    // Both logs, from the dialog's first moment on; the status log reads the
    // bus's enumeration count with each text.
    void AttachLogs()
    {
        m_status.Attach(::GetDlgItem(m_dlg.m_hWnd, IDC_STATUS), [] { return ScanCount(); });
        m_bar.Attach(m_dlg.m_progress.m_hWnd, [this] { return std::wstring(m_dlg.m_progress.m_strText); });
    }

    std::wstring Status() const { return ControlText(m_dlg.m_hWnd, IDC_STATUS); }
    void Click() { m_dlg.PostMessage(WM_COMMAND, MAKEWPARAM(IDC_BTN_UPGRADE, BN_CLICKED)); }
    void Cancel() { m_dlg.PostMessage(WM_COMMAND, IDCANCEL); }

    // Interface enumerations on the bus so far: two for every presence scan.
    static long ScanCount() { return SimReadCounters().nCalls[SIM_CALL_GET_CLASS_DEVS]; }

    CProgramResources m_resources; // before the dialog: it loads its icon from them
    std::unique_ptr<CSimDevice> m_pDevice;
    CTolvaneDlg m_dlg;
    CDialogScript m_script;
    CTextLog m_status;
    CPosLog m_bar;
};
