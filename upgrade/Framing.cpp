/*
 * Carries a command message over the command link as frames and reassembles a 12-byte response.
 * SendCommand sizes frames by the output report length. It fills a first frame, which announces
 * the frame count, with the prefix and leading data, then sends numbered frames for the rest.
 * ReceiveResponse checks each frame's command and sequence. Each frame gets up to FRAME_ATTEMPTS
 * reads or writes.
 */
#include "Framing.h"

#include "app/TolvaneDlg.h"

#include <conio.h>

#include <algorithm>
#include <cstring>

namespace
{
// Attempts follow each other at once; the link's own time-out paces them.
bool WriteFrame(CHidLink& link, const BYTE* pFrame, DWORD dwLen)
{
    for (int nAttempt = 0; nAttempt < FRAME_ATTEMPTS; ++nAttempt)
    {
        if (link.WriteReport(pFrame, dwLen) != 0)
            return true;
    }
    return false;
}

bool ReadFrame(CHidLink& link, BYTE* pFrame, DWORD dwLen)
{
    for (int nAttempt = 0; nAttempt < FRAME_ATTEMPTS; ++nAttempt)
    {
        if (link.ReadReport(pFrame, dwLen) != 0)
            return true;
    }
    return false;
}
} // namespace

int CTolvaneDlg::SendCommand(BYTE nCommand, const BYTE* pData, DWORD dwDataLen, const BYTE* pPrefix, DWORD dwPrefixLen)
{
    const int nReportLen = m_linkCmd.m_caps.OutputReportByteLength;
    // The report ID byte and the 4-byte header come off the report, so a 65-byte report carries 60
    // payload bytes.
    const int nCapacity = nReportLen - FRAME_REPORT_OVERHEAD;
    _cwprintf(L"frlen = %d", nCapacity);
    if (pPrefix == nullptr)
        dwPrefixLen = 0;
    // Refusing a prefix longer than the capacity keeps the whole prefix in the first frame.
    if (!IsSupportedReportLength(nReportLen) || static_cast<DWORD>(nCapacity) < dwPrefixLen)
        return 0;

    const DWORD dwCapacity = static_cast<DWORD>(nCapacity);
    // The frame handed to the link leaves out the report ID byte, so it is one byte shorter than
    // the report.
    const DWORD dwFrameLen = static_cast<DWORD>(nReportLen - 1);
    BYTE frame[FRAME_BUFFER_BYTES];
    BYTE* const pPayload = frame + FRAME_HEADER_BYTES;

    // The first frame carries the whole prefix and as much data as fits behind it.
    memset(pPayload, 0, FRAME_PAYLOAD_BYTES);
    PutFrameHeader(frame, MakeFrameHeader(true, FrameCount(dwPrefixLen + dwDataLen, dwCapacity), nCommand));
    if (dwPrefixLen != 0)
        memcpy(pPayload, pPrefix, dwPrefixLen);
    // With capacity 60, a 12-byte prefix and 10240 data bytes, 48 bytes go here. The remaining
    // 10192 take 170 more frames, 169 full and one of 52, which matches the announced count of
    // 171.
    DWORD dwTake = std::min(dwDataLen, dwCapacity - dwPrefixLen);
    if (dwTake != 0)
        memcpy(pPayload + dwPrefixLen, pData, dwTake);
    if (!WriteFrame(m_linkCmd, frame, dwFrameLen))
        return 0;
    pData += dwTake;
    dwDataLen -= dwTake;

    for (DWORD dwSeq = 1; dwDataLen != 0; ++dwSeq)
    {
        PutFrameHeader(frame, MakeFrameHeader(false, dwSeq, nCommand));
        // Clearing only the capacity bytes zero-pads the last, shorter frame.
        memset(pPayload, 0, dwCapacity);
        dwTake = std::min(dwDataLen, dwCapacity);
        memcpy(pPayload, pData, dwTake);
        if (!WriteFrame(m_linkCmd, frame, dwFrameLen))
            return 0;
        pData += dwTake;
        dwDataLen -= dwTake;
    }
    return 1;
}

// Reads at most as many frames as the latest first frame announced; a short
// response is the caller's to judge, so it still counts as received.
int CTolvaneDlg::ReceiveResponse(int nCommand, BYTE* pResponse)
{
    const int nReportLen = m_linkCmd.m_caps.InputReportByteLength;
    if (!IsSupportedReportLength(nReportLen))
        return 0;

    const DWORD dwCapacity = static_cast<DWORD>(nReportLen - FRAME_REPORT_OVERHEAD);
    DWORD dwMissing = RESPONSE_BYTES;
    BYTE* pWrite = pResponse;
    // Starting at 0 means that if the first frame read is not a first frame, the loop still ends
    // after it.
    int nFramesLeft = 0;
    DWORD dwLastSeq = 0;
    BYTE frame[FRAME_BUFFER_BYTES];

    for (;;)
    {
        memset(frame, 0, sizeof(frame));
        if (!ReadFrame(m_linkCmd, frame, static_cast<DWORD>(nReportLen - 1)))
            return 0;

        const FRAME_HEADER header = GetFrameHeader(frame);
        // A frame of another command aborts the whole response rather than being skipped.
        if (static_cast<int>(header & FRAME_COMMAND_MASK) != nCommand)
            return 0;

        const DWORD dwField = (header >> FRAME_FIELD_SHIFT) & FRAME_FIELD_MASK;
        bool bTake = true;
        if (header & FRAME_FIRST)
        {
            // A first frame sets how many frames remain and restarts the sequence at 0.
            nFramesLeft = static_cast<int>(dwField);
            dwLastSeq = 0;
        }
        else if (dwField == dwLastSeq || dwField == dwLastSeq + 1)
            dwLastSeq = dwField; // a repeat of the last frame is taken again
        else
            bTake = false;

        // A frame out of sequence is skipped but still uses up one of the announced frames.
        if (bTake)
        {
            const DWORD dwCount = std::min(dwMissing, dwCapacity);
            // Only the bytes still missing are copied, so payload beyond 12 bytes is dropped.
            memcpy(pWrite, frame + FRAME_HEADER_BYTES, dwCount);
            pWrite += dwCount;
            dwMissing -= dwCount;
        }
        if (dwMissing == 0 || nFramesLeft <= 1)
            return 1;
        --nFramesLeft;
    }
}
