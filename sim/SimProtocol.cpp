/*
 * Simulates the device end of a framed upgrade exchange: OnReport checks one output report and
 * routes it to OnFirstFrame or OnContinuation, and TakePayload gathers payload bytes into
 * m_message until the announced length is reached. A complete message goes through OnMessage to
 * OnStart or OnData, which check its three words against the expected image, copy accepted chunks
 * into m_image and rewrite the words as the reply. Respond then splits that reply into input
 * reports through AppendFrame, applying the configured faults. Every error and count lands in the
 * shared CSimRecord, and a start must be accepted before any chunk, with chunks arriving in offset
 * order.
 */
#include "SimProtocol.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// Bit 31 of a frame header marks the first frame of a message; without it the frame continues one.
const DWORD FRAME_FIRST = 0x80000000u;
// The 23-bit field in header bits 8 to 30 holds the frame count on a first frame and the sequence
// number on a continuation; the low byte is the command.
const DWORD FRAME_FIELD_MASK = 0x7FFFFFu;
const DWORD HEADER_BYTES = 5; // report ID and FRAME_HEADER
// Largest report accepted, so a frame payload holds at most 1020 bytes.
const DWORD MAX_REPORT = 1025;
// Three little-endian 32-bit words open every message and make up every response.
const DWORD WORDS_BYTES = 12;
// Largest chunk a data message may carry, and the length every chunk but the image's last must
// have.
const DWORD CHUNK_BYTES = 10240;
// Start words 0 and 2 must equal these; word 1 must equal the expected image size.
const uint32_t START_WORD0 = 2;
const uint32_t START_WORD2 = 64;

DWORD ReadLe32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

void WriteLe32(BYTE* p, DWORD dw)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(dw >> (8 * i));
}

// Frames needed for cbMessage bytes at cbPayload per frame, rounded up and at least one: 10252
// bytes at 59 per frame need 174.
DWORD FramesFor(DWORD cbMessage, DWORD cbPayload)
{
    return cbMessage == 0 ? 1 : (cbMessage + cbPayload - 1) / cbPayload;
}
} // namespace

// Keeps the image and record as pointers, not copies, so both must outlive the object; the record
// must not be null, as every report writes to it.
CSimProtocol::CSimProtocol(const CSimDeviceConfig& config, const BYTE* pExpectedImage, DWORD cbExpectedImage,
                           CSimRecord* pRecord)
    : m_config(config), m_pExpected(pExpectedImage), m_cbExpected(cbExpectedImage), m_pRecord(pRecord)
{
}

// Drops any half-collected message and any upgrade under way and restarts message counting, so
// message-index faults count from the new session; m_image and the record keep their contents.
void CSimProtocol::Reset()
{
    m_bCollecting = false;
    m_nMessageIndex = 0;
    m_bStarted = false;
    m_nNextOffset = 0;
    m_nChunk = 0;
    m_bRestartRequested = false;
}

// Read and clear, so each completed matching image yields one restart.
bool CSimProtocol::TakeRestartRequest()
{
    const bool b = m_bRestartRequested;
    m_bRestartRequested = false;
    return b;
}

// vsnprintf cuts messages longer than 199 characters; each call adds one entry to the record's
// protocol errors.
void CSimProtocol::Error(const char* pszFormat, ...)
{
    char sz[200];
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(sz, sizeof(sz), pszFormat, args);
    va_end(args);
    m_pRecord->protocolErrors.emplace_back(sz);
}

// Every report is counted in nReports, rejected ones included; a rejection before the header is
// read leaves any message under collection intact.
void CSimProtocol::OnReport(const BYTE* pReport, DWORD cbReport, std::vector<std::vector<BYTE>>* pOut)
{
    ++m_pRecord->nReports;
    const DWORD cbExpected = m_config.wOutputLen;
    if (cbReport != cbExpected)
    {
        Error("report of %lu bytes, the output report length is %lu", static_cast<unsigned long>(cbReport),
              static_cast<unsigned long>(cbExpected));
        return;
    }
    // Checked after the length match, so a configured output length outside 6 to 1025 rejects
    // every report.
    if (cbReport <= HEADER_BYTES || cbReport > MAX_REPORT)
    {
        Error("output report length %lu cannot carry a frame", static_cast<unsigned long>(cbReport));
        return;
    }
    if (pReport[0] != 0)
    {
        Error("report ID %u", pReport[0]);
        return;
    }
    // Header bytes 1 to 4, little-endian: for example 0x80002A0B is a first frame with field 42
    // and command 0x0B.
    const DWORD dwHeader = ReadLe32(pReport + 1);
    m_pRecord->frameHeaders.push_back(dwHeader);
    const uint8_t nCmd = static_cast<uint8_t>(dwHeader & 0xFF);
    const DWORD dwField = (dwHeader >> 8) & FRAME_FIELD_MASK;
    const BYTE* pPayload = pReport + HEADER_BYTES;
    const DWORD cbPayload = cbReport - HEADER_BYTES;

    // Cleared for each report so OnMessage runs only for the report that finishes a message.
    m_bComplete = false;
    if (dwHeader & FRAME_FIRST)
        OnFirstFrame(nCmd, dwField, pPayload, cbPayload);
    else
        OnContinuation(nCmd, dwField, pPayload, cbPayload);
    if (m_bComplete)
        OnMessage(pOut);
}

// A first frame discards an unfinished message even when the new frame itself is then rejected.
void CSimProtocol::OnFirstFrame(uint8_t nCmd, DWORD nCount, const BYTE* pPayload, DWORD cbPayload)
{
    if (m_bCollecting)
    {
        Error("command %u: message dropped after %lu of %lu frames by a new first frame", m_nCmd,
              static_cast<unsigned long>(m_nNextSeq), static_cast<unsigned long>(m_nFrames));
        m_bCollecting = false;
    }
    DWORD cbMessage = 0;
    // The message length is known from the first frame alone: fixed for a start, and for data the
    // chunk length in word 1 plus the 12-byte word header.
    if (nCmd == SIM_CMD_UPGRADE_START)
        cbMessage = WORDS_BYTES;
    else if (nCmd == SIM_CMD_UPGRADE_DATA)
    {
        // Word 1 must lie in this frame, so a data message needs a payload of at least 12 bytes.
        if (cbPayload < WORDS_BYTES)
        {
            Error("command 11: a %lu-byte frame payload cannot hold the chunk header", static_cast<unsigned long>(cbPayload));
            return;
        }
        const DWORD cbChunk = ReadLe32(pPayload + 4);
        if (cbChunk > CHUNK_BYTES)
        {
            Error("command 11: chunk length %lu", static_cast<unsigned long>(cbChunk));
            return;
        }
        cbMessage = WORDS_BYTES + cbChunk;
    }
    else
    {
        Error("unknown command %u", nCmd);
        return;
    }
    // Compared after masking, because the header carries only 23 bits of count.
    const DWORD nExpected = FramesFor(cbMessage, cbPayload) & FRAME_FIELD_MASK;
    if (nCount != nExpected)
    {
        Error("command %u: first frame announces %lu frames, the message needs %lu", nCmd,
              static_cast<unsigned long>(nCount), static_cast<unsigned long>(nExpected));
        return;
    }
    // Collection begins only after every check passes; the first frame counts as sequence 0, so
    // continuations start at 1.
    m_nCmd = nCmd;
    m_nFrames = nCount;
    m_nNextSeq = 1;
    m_cbMessage = cbMessage;
    m_message.clear();
    m_bCollecting = true;
    TakePayload(pPayload, cbPayload, 0);
}

// Each mismatch below ends collection, so the remaining frames of that message fail as
// continuations without a first frame.
void CSimProtocol::OnContinuation(uint8_t nCmd, DWORD nSeq, const BYTE* pPayload, DWORD cbPayload)
{
    if (!m_bCollecting)
    {
        Error("command %u: continuation frame %lu without a first frame", nCmd, static_cast<unsigned long>(nSeq));
        return;
    }
    if (nCmd != m_nCmd)
    {
        Error("command %u: continuation frame %lu in a message of command %u", nCmd, static_cast<unsigned long>(nSeq),
              m_nCmd);
        m_bCollecting = false;
        return;
    }
    if (nSeq != (m_nNextSeq & FRAME_FIELD_MASK))
    {
        Error("command %u: continuation frame %lu where %lu was due", nCmd, static_cast<unsigned long>(nSeq),
              static_cast<unsigned long>(m_nNextSeq));
        m_bCollecting = false;
        return;
    }
    ++m_nNextSeq;
    TakePayload(pPayload, cbPayload, nSeq);
}

// Appends the frame's share of the message; the rest of its payload must be zero.
bool CSimProtocol::TakePayload(const BYTE* pPayload, DWORD cbPayload, DWORD nFrame)
{
    // Takes what the message still lacks, up to the whole payload: a 12-byte message in a 59-byte
    // payload takes 12 and requires bytes 12 to 58 to be zero.
    const DWORD cbTake = std::min<DWORD>(m_cbMessage - static_cast<DWORD>(m_message.size()), cbPayload);
    // The tail is checked before anything is appended, so a bad frame adds no bytes.
    for (DWORD i = cbTake; i < cbPayload; ++i)
    {
        if (pPayload[i] != 0)
        {
            Error("command %u: frame %lu has a non-zero byte at payload offset %lu after the message", m_nCmd,
                  static_cast<unsigned long>(nFrame), static_cast<unsigned long>(i));
            m_bCollecting = false;
            return false;
        }
    }
    m_message.insert(m_message.end(), pPayload, pPayload + cbTake);
    // Completion is decided by byte count, not by reaching the announced frame count.
    if (m_message.size() == m_cbMessage)
    {
        m_bCollecting = false;
        m_bComplete = true;
    }
    return true;
}

// Every collected message is at least 12 bytes, so all three words are present.
void CSimProtocol::OnMessage(std::vector<std::vector<BYTE>>* pOut)
{
    ++m_pRecord->nMessages;
    int32_t nWords[3];
    for (int i = 0; i < 3; ++i)
        nWords[i] = static_cast<int32_t>(ReadLe32(m_message.data() + 4 * i));
    // Only the two upgrade commands get past OnFirstFrame, so anything that is not a start is
    // data.
    if (m_nCmd == SIM_CMD_UPGRADE_START)
        OnStart(nWords);
    else
        OnData(nWords);
    // The handlers have rewritten the words in place into the reply.
    Respond(m_nCmd, nWords, pOut);
    // Incremented after responding, so the fault knobs in Respond see this message's 0-based
    // index.
    ++m_nMessageIndex;
}

void CSimProtocol::OnStart(int32_t* pnWords)
{
    const uint32_t dw0 = static_cast<uint32_t>(pnWords[0]), dw1 = static_cast<uint32_t>(pnWords[1]),
                   dw2 = static_cast<uint32_t>(pnWords[2]);
    bool bAccept = true;
    // A mismatch in any word is logged and the start refused.
    if (dw0 != START_WORD0 || dw1 != m_cbExpected || dw2 != START_WORD2)
    {
        Error("command 10: start values %lu %lu %lu", static_cast<unsigned long>(dw0), static_cast<unsigned long>(dw1),
              static_cast<unsigned long>(dw2));
        bAccept = false;
    }
    // This knob refuses even a well-formed start, and logs nothing.
    if (m_config.bRefuseStart)
        bAccept = false;
    // A refused start also ends an upgrade under way; either outcome restarts offsets and chunk
    // numbering.
    m_bStarted = bAccept;
    m_nNextOffset = 0;
    m_nChunk = 0;
    if (bAccept)
    {
        ++m_pRecord->nStarts;
        // A fresh zero-filled buffer of the expected size, which OnData fills chunk by chunk.
        m_image.assign(m_cbExpected, 0);
        m_pRecord->bImageComplete = false;
        m_pRecord->bImageMatches = false;
        m_pRecord->dwImageCrc32 = 0;
    }
    // Reply words: image size, 0 to accept or -1 to refuse, and 0.
    pnWords[0] = static_cast<int32_t>(m_cbExpected);
    pnWords[1] = bAccept ? 0 : -1;
    pnWords[2] = 0;
}

// Words are offset, length and percent; with a 465920-byte image, lengths must be 10240 up to
// offset 460800 and then 5120, and the percent after the first chunk is 1024000 / 465920 = 2.
void CSimProtocol::OnData(int32_t* pnWords)
{
    const DWORD dwOffset = static_cast<DWORD>(pnWords[0]);
    const DWORD dwLength = static_cast<DWORD>(pnWords[1]);
    const DWORD dwPercent = static_cast<DWORD>(pnWords[2]);
    // The checks run in order, and only the first that fails is logged.
    bool bAccept = false;
    if (!m_bStarted)
        Error("command 11: chunk at %lu without an accepted start", static_cast<unsigned long>(dwOffset));
    else if (dwOffset != m_nNextOffset)
        Error("command 11: chunk at %lu where %lu was due", static_cast<unsigned long>(dwOffset),
              static_cast<unsigned long>(m_nNextOffset));
    else if (dwLength != std::min<DWORD>(CHUNK_BYTES, m_cbExpected - dwOffset))
        Error("command 11: chunk at %lu of %lu bytes", static_cast<unsigned long>(dwOffset),
              static_cast<unsigned long>(dwLength));
    else if (dwPercent != static_cast<DWORD>((dwOffset + dwLength) * 100u / m_cbExpected))
        Error("command 11: chunk at %lu with percent %lu", static_cast<unsigned long>(dwOffset),
              static_cast<unsigned long>(dwPercent));
    else
        bAccept = true;

    // Counts accepted chunks only, so the refusal knob hits the same chunk however many refusals
    // came before.
    const int nChunk = m_nChunk;
    if (bAccept && nChunk == m_config.nNegativePercentAtChunk)
        bAccept = false; // refused on purpose
    // A non-negative knob replaces the real percent in the reply, and a refusal reports -1
    // instead; offset and length go back unchanged.
    int32_t nReported = m_config.nReportedPercent >= 0 ? m_config.nReportedPercent : static_cast<int32_t>(dwPercent);
    if (!bAccept)
        nReported = -1;
    else
    {
        // The checks above keep offset plus length within the image, and the message holds exactly
        // the chunk after its 12-byte header.
        memcpy(m_image.data() + dwOffset, m_message.data() + WORDS_BYTES, dwLength);
        m_nNextOffset += dwLength;
        ++m_nChunk;
        ++m_pRecord->nChunksAccepted;
    }
    pnWords[2] = nReported;

    // When the last byte is in, the upgrade closes, the record gets the comparison and CRC-32, and
    // further chunks need a new start.
    if (bAccept && m_nNextOffset == m_cbExpected)
    {
        m_bStarted = false;
        m_pRecord->bImageComplete = true;
        m_pRecord->bImageMatches = memcmp(m_image.data(), m_pExpected, m_cbExpected) == 0;
        m_pRecord->dwImageCrc32 = SimCrc32(m_image.data(), m_image.size());
        // A device does not boot an image that failed its check.
        m_bRestartRequested = m_pRecord->bImageMatches;
    }
}

// Words are recorded before any fault applies, so a silenced reply still shows what the device
// would have said.
void CSimProtocol::Respond(uint8_t nCmd, const int32_t* pnWords, std::vector<std::vector<BYTE>>* pOut)
{
    for (int i = 0; i < 3; ++i)
        m_pRecord->responseWords.push_back(pnWords[i]);
    // With the silence knob this message gets no reply at all, and the counter time is kept in the
    // record.
    if (m_nMessageIndex == m_config.nSilentAtMessage)
    {
        ++m_pRecord->nSilenced;
        m_pRecord->llSilencedAt = SimCounterNow();
        return;
    }
    // Valid input lengths are 6 to 1025 bytes, as for output reports.
    const DWORD cbInput = m_config.wInputLen;
    if (cbInput <= HEADER_BYTES || cbInput > MAX_REPORT)
    {
        Error("input report length %lu cannot carry a response", static_cast<unsigned long>(cbInput));
        return;
    }
    // The wrong-code knob swaps the two commands in the reply header only; the words stay those of
    // the real reply.
    if (m_nMessageIndex == m_config.nWrongCodeAtMessage)
        nCmd = nCmd == SIM_CMD_UPGRADE_START ? SIM_CMD_UPGRADE_DATA : SIM_CMD_UPGRADE_START;

    BYTE words[WORDS_BYTES];
    for (int i = 0; i < 3; ++i)
        WriteLe32(words + 4 * i, static_cast<DWORD>(pnWords[i]));
    const DWORD cbPayload = cbInput - HEADER_BYTES;
    // A short response carries only the first cbMessage bytes of the words.
    const DWORD cbMessage = std::min<DWORD>(std::max<DWORD>(m_config.dwResponseBytes, 1), WORDS_BYTES);
    // An 8-byte input report leaves 3 payload bytes, so 12 word bytes go in 4 frames at offsets 0,
    // 3, 6 and 9.
    const DWORD nFrames = FramesFor(cbMessage, cbPayload);
    const size_t nBefore = pOut->size();

    AppendFrame(nCmd, nFrames, true, words, std::min(cbMessage, cbPayload), pOut);
    // Out-of-order fault: right after the first frame, a continuation numbered nFrames, one past
    // the last valid sequence, carrying 0xEE bytes.
    if (m_config.nSplitFault == SIM_SPLIT_OUT_OF_ORDER && nFrames >= 3)
    {
        // Only the first 12 bytes are 0xEE, and at most 12 are copied.
        const BYTE junk[MAX_REPORT] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        AppendFrame(nCmd, nFrames, false, junk, std::min(cbMessage, cbPayload), pOut);
    }
    for (DWORD nSeq = 1; nSeq < nFrames; ++nSeq)
    {
        const DWORD cbAt = nSeq * cbPayload;
        AppendFrame(nCmd, nSeq, false, words + cbAt, std::min(cbMessage - cbAt, cbPayload), pOut);
        // The repeat fault sends sequence 1 twice in a row.
        if (nSeq == 1 && m_config.nSplitFault == SIM_SPLIT_REPEAT && nFrames >= 3)
            AppendFrame(nCmd, nSeq, false, words + cbAt, std::min(cbMessage - cbAt, cbPayload), pOut);
    }
    ++m_pRecord->nResponses;
    // Counts every report added for this reply, fault frames included.
    m_pRecord->nResponseReports += static_cast<LONG>(pOut->size() - nBefore);
}

// Builds one zero-filled input report: byte 0 stays 0 as the report ID, and bytes past cbData stay
// zero, as TakePayload requires of incoming frames.
void CSimProtocol::AppendFrame(uint8_t nCmd, DWORD dwField, bool bFirst, const BYTE* pData, DWORD cbData,
                               std::vector<std::vector<BYTE>>* pOut)
{
    std::vector<BYTE> report(m_config.wInputLen, 0);
    // A first frame with count 4 for command 0x0B gives 0x8000040B.
    const DWORD dwHeader = (bFirst ? FRAME_FIRST : 0) | (dwField & FRAME_FIELD_MASK) << 8 | nCmd;
    WriteLe32(report.data() + 1, dwHeader);
    memcpy(report.data() + HEADER_BYTES, pData, cbData);
    pOut->push_back(std::move(report));
}

LONGLONG SimCounterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Tick difference times 1000, divided by ticks per second.
double SimCounterMsSince(LONGLONG llCounter)
{
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    return static_cast<double>(SimCounterNow() - llCounter) * 1000.0 / static_cast<double>(freq.QuadPart);
}

// Bitwise reflected CRC-32: an all-ones start, one shift per bit with the polynomial XORed in when
// the low bit is set, and a final inversion.
uint32_t SimCrc32(const BYTE* p, size_t cb)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < cb; ++i)
    {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
