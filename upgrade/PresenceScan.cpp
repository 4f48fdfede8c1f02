#include "DeviceMatch.h"

#include "app/TolvaneDlg.h"

// Present means: this very scan found and opened both interfaces. Handles a
// link still holds from an earlier scan never count.
BOOL CTolvaneDlg::ScanForDevice()
{
    int nFound = 0;
    for (const DEVICE_MATCH& row : g_deviceMatchTable)
    {
        CHidLink* pLink = row.nKind == LINK_CMD ? &m_linkCmd : row.nKind == LINK_AUX ? &m_linkAux : nullptr;
        if (pLink == nullptr)
            continue;

        const int nPid = row.nPid;
        const int nPidCount = nPid != 0 ? 1 : 0;
        if (pLink->FindAndOpen(row.nVid, nPidCount, &nPid, row.nMi, row.nCol) == 0)
            continue;

        ++nFound;
        if (row.nKind == LINK_AUX)
            break;
    }
    return nFound >= 2 ? TRUE : FALSE;
}
