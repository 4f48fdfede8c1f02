#pragma once

// An independent model of how a 12-byte response is put together from the
// frames the device sends, written from the rules as the protocol states
// them (not from the tool's code), for the hostile-device property test.

#include <windows.h>

#include <vector>

const int MODEL_RECORD_BYTES = 12;

struct CModelOutcome
{
    int nResult = 0;
    BYTE record[MODEL_RECORD_BYTES] = {};
    size_t nFramesRead = 0; // reports taken from the device, in order
};

// frames: each the report after its ID byte (header, then payload), exactly
// nInputLen - 1 bytes. The receive never reads past the frames given; the
// caller ends the list with a frame of a code that is never awaited.
CModelOutcome ModelReceive(int nAwaited, int nInputLen, const std::vector<std::vector<BYTE>>& frames,
                           const BYTE (&initial)[MODEL_RECORD_BYTES]);
