#include "ResponseModel.h"

#include <algorithm>
#include <cstring>

namespace
{
const int MIN_REPORT = 6;
const int MAX_REPORT = 1025;

// The header of a frame: little-endian, after the report ID.
struct CHeader
{
    int nCode;     // bits 0-7
    long nField;   // bits 8-30: a count in a first frame, else a sequence number
    bool bFirst;   // bit 31
};

CHeader ReadHeader(const std::vector<BYTE>& frame)
{
    const unsigned long dw = frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<unsigned long>(frame[3]) << 24;
    return {static_cast<int>(dw & 0xFF), static_cast<long>((dw >> 8) & 0x7FFFFF), (dw >> 31) != 0};
}
} // namespace

CModelOutcome ModelReceive(int nAwaited, int nInputLen, const std::vector<std::vector<BYTE>>& frames,
                           const BYTE (&initial)[MODEL_RECORD_BYTES])
{
    CModelOutcome out;
    memcpy(out.record, initial, MODEL_RECORD_BYTES);
    if (nInputLen < MIN_REPORT || nInputLen > MAX_REPORT)
        return out;
    const size_t cbPayload = static_cast<size_t>(nInputLen) - 5;

    size_t cbFilled = 0;      // record bytes delivered so far, from its start
    long nAnnounced = 0;      // frames the latest first frame said the response has
    long nCounted = 0;        // frames read since that first frame, itself included
    long nLastSeq = 0;
    bool bSeenFirst = false;
    for (const std::vector<BYTE>& frame : frames)
    {
        ++out.nFramesRead;
        const CHeader header = ReadHeader(frame);
        if (header.nCode != nAwaited)
            return out; // 0: not the response awaited

        bool bAppend = false;
        if (header.bFirst)
        {
            bSeenFirst = true;
            nAnnounced = header.nField;
            nCounted = 0;
            nLastSeq = 0;
            bAppend = true;
        }
        else if (header.nField == nLastSeq || header.nField == nLastSeq + 1)
        {
            nLastSeq = header.nField;
            bAppend = true;
        }
        ++nCounted;

        if (bAppend)
        {
            const size_t cbTake = std::min(MODEL_RECORD_BYTES - cbFilled, cbPayload);
            memcpy(out.record + cbFilled, frame.data() + 4, cbTake);
            cbFilled += cbTake;
        }
        // Done when the record is full, or when the frames announced (none
        // before any first frame) have all been read.
        const long nBudget = bSeenFirst ? std::max(nAnnounced, 1L) : 1L;
        if (cbFilled == MODEL_RECORD_BYTES || nCounted >= nBudget)
        {
            out.nResult = 1;
            return out;
        }
    }
    out.nResult = -1; // would wait for more: the caller's list was not ended
    return out;
}
