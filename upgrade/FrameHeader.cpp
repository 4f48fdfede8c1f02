/*
 * Packs the first flag, a 23-bit field and the command into a 32-bit header, moves it
 * little-endian through a byte buffer, and counts the frames a message needs.
 */
#include "Framing.h"

bool IsSupportedReportLength(int nLength)
{
    return nLength >= FRAME_MIN_REPORT_BYTES && nLength <= FRAME_MAX_REPORT_BYTES;
}

FRAME_HEADER MakeFrameHeader(bool bFirst, DWORD dwField, BYTE nCommand)
{
    return (bFirst ? FRAME_FIRST : 0) | (dwField & FRAME_FIELD_MASK) << FRAME_FIELD_SHIFT | nCommand;
}

void PutFrameHeader(BYTE* pFrame, FRAME_HEADER header)
{
    for (DWORD i = 0; i < FRAME_HEADER_BYTES; ++i)
        pFrame[i] = static_cast<BYTE>(header >> (8 * i));
}

FRAME_HEADER GetFrameHeader(const BYTE* pFrame)
{
    FRAME_HEADER header = 0;
    for (DWORD i = 0; i < FRAME_HEADER_BYTES; ++i)
        header |= static_cast<FRAME_HEADER>(pFrame[i]) << (8 * i);
    return header;
}

DWORD FrameCount(DWORD dwMessageLen, DWORD dwCapacity)
{
    if (dwMessageLen == 0)
        return 1;
    // This is ceiling division: 25 bytes at capacity 10 give 2 + 1 = 3 frames.
    return dwMessageLen / dwCapacity + (dwMessageLen % dwCapacity != 0 ? 1 : 0);
}
