#pragma once

#include <windows.h>

#include <cstdint>

// Opens every frame on the wire, after the report ID, little-endian:
// bits 0-7 the command code, bits 8-30 the frame count of the message (first
// frame) or the frame's sequence number (later frames), bit 31 FRAME_FIRST.
typedef uint32_t FRAME_HEADER;

const FRAME_HEADER FRAME_FIRST = 0x80000000u;
const FRAME_HEADER FRAME_COMMAND_MASK = 0xFFu;
const FRAME_HEADER FRAME_FIELD_MASK = 0x7FFFFFu; // counts and sequence numbers wrap at 2^23
const int FRAME_FIELD_SHIFT = 8;

// One frame as handed to the link: header, then payload.
const DWORD FRAME_BUFFER_BYTES = 1024;
const DWORD FRAME_HEADER_BYTES = 4;
const DWORD FRAME_PAYLOAD_BYTES = FRAME_BUFFER_BYTES - FRAME_HEADER_BYTES;

// Report lengths (report ID included) the frame buffer can serve with at
// least one payload byte per frame.
const int FRAME_MIN_REPORT_BYTES = 6;
const int FRAME_MAX_REPORT_BYTES = 1025;
// Report ID byte and frame header come before the payload in every report.
const int FRAME_REPORT_OVERHEAD = 1 + static_cast<int>(FRAME_HEADER_BYTES);

const DWORD RESPONSE_BYTES = 12;
const int FRAME_ATTEMPTS = 3;

// The frame arithmetic, free of any link or window.
bool IsSupportedReportLength(int nLength);
FRAME_HEADER MakeFrameHeader(bool bFirst, DWORD dwField, BYTE nCommand);
void PutFrameHeader(BYTE* pFrame, FRAME_HEADER header);
FRAME_HEADER GetFrameHeader(const BYTE* pFrame);
// Frames a message of dwMessageLen bytes takes; an empty message still takes one.
DWORD FrameCount(DWORD dwMessageLen, DWORD dwCapacity);
