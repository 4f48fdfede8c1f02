#include "UpgradeCommands.h"

#include "Framing.h"
#include "PendingMessages.h"
#include "app/TolvaneDlg.h"
#include "res/FirmwareImage.h"

#include <cstring>

namespace
{
// The response words the transfer examines are signed.
int32_t SignedWord(uint32_t dwWord)
{
    return static_cast<int32_t>(dwWord);
}

// The position repaints the bar at once, with the text it held before; the
// new text shows at the message handling that follows.
void ShowProgressText(CCustomProgressCtrl& progress)
{
    progress.Invalidate(FALSE);
}
} // namespace

// The device paces the transfer: each chunk goes out once the previous one
// was acknowledged and the window has handled what was waiting.
BOOL CTolvaneDlg::SendFirmware()
{
    const uint32_t startPayload[3] = {UPGRADE_START_WORD0, FIRMWARE_IMAGE_SIZE, UPGRADE_START_WORD2};
    if (!SendCommand(CMD_UPGRADE_START, reinterpret_cast<const BYTE*>(startPayload), sizeof(startPayload), nullptr, 0))
        return FALSE;

    uint32_t startResponse[3] = {};
    if (!ReceiveResponse(CMD_UPGRADE_START, reinterpret_cast<BYTE*>(startResponse)) ||
        SignedWord(startResponse[1]) < 0)
        return FALSE;

    m_progress.SetPos(0);
    m_progress.SetText(L"0%");
    ShowProgressText(m_progress);

    BYTE chunk[UPGRADE_CHUNK_BYTES];
    CHUNK_HEADER header;
    for (uint32_t dwOffset = 0; dwOffset < FIRMWARE_IMAGE_SIZE;)
    {
        const uint32_t dwLength = ChunkLength(dwOffset, FIRMWARE_IMAGE_SIZE);
        memcpy(chunk, g_firmwareImage + dwOffset, dwLength);
        header.dwOffset = dwOffset;
        header.dwLength = dwLength;
        header.dwPercent = ChunkPercent(dwOffset, dwLength, FIRMWARE_IMAGE_SIZE);

        BYTE* const pHeader = reinterpret_cast<BYTE*>(&header);
        if (!SendCommand(CMD_UPGRADE_DATA, chunk, dwLength, pHeader, sizeof(header)))
            return FALSE;
        if (!ReceiveResponse(CMD_UPGRADE_DATA, pHeader) || SignedWord(header.dwPercent) < 0)
            return FALSE;

        const int nPercent = SignedWord(header.dwPercent);
        m_progress.SetPos(nPercent);
        CString strPercent;
        strPercent.Format(L"%d%%", nPercent);
        m_progress.SetText(strPercent);
        ShowProgressText(m_progress);

        HandlePendingMessages();
        dwOffset += dwLength;
    }
    return TRUE;
}
