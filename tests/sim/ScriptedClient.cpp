/*
 * Speaks the simulated device's report framing by hand over two overlapped handles to one
 * interface path, one for writing and one for reading. Frames splits a message into fixed-size
 * output reports, each made of a report id byte, a four-byte little-endian header and payload.
 * Send writes them in order through WriteRaw, and Receive reads input reports through ReadRaw
 * until the frame count from the first header is reached, collecting three 32-bit words. Both
 * directions share one manual-reset event, so only one transfer may be in flight at a time. Upload
 * chains a start command with the data chunks and stops at the first send, receive or status
 * failure.
 */
#include "ScriptedClient.h"

#include <algorithm>
#include <cstring>

namespace
{
// The header's top bit marks the first frame of a message; bits 8 to 30 hold the frame count there
// and the frame index in continuations.
const DWORD FIRST = 0x80000000u;
// The data bytes sent per chunk command; only the image's last chunk may be shorter.
const DWORD CHUNK = 10240;

void PutLe32(BYTE* p, DWORD dw)
{
    p[0] = static_cast<BYTE>(dw);
    p[1] = static_cast<BYTE>(dw >> 8);
    p[2] = static_cast<BYTE>(dw >> 16);
    p[3] = static_cast<BYTE>(dw >> 24);
}

DWORD GetLe32(const BYTE* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24;
}

// Both read and write sharing are requested because the client opens the same path twice, once for
// each direction.
HANDLE OpenFor(const std::wstring& strPath, DWORD dwAccess)
{
    return CreateFileW(strPath.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
}
} // namespace

// A handle that fails to open is stored as INVALID_HANDLE_VALUE; IsOpen reports it and the
// destructor skips it.
CScriptedClient::CScriptedClient(const std::wstring& strPath, DWORD cbOutput, DWORD cbInput)
    : m_hWrite(OpenFor(strPath, GENERIC_WRITE)), m_hRead(OpenFor(strPath, GENERIC_READ)),
      m_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_cbOutput(cbOutput), m_cbInput(cbInput)
{
}

CScriptedClient::~CScriptedClient()
{
    for (HANDLE h : {m_hWrite, m_hRead})
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    CloseHandle(m_hEvent);
}

bool CScriptedClient::IsOpen() const
{
    return m_hWrite != INVALID_HANDLE_VALUE && m_hRead != INVALID_HANDLE_VALUE;
}

std::vector<std::vector<BYTE>> CScriptedClient::Frames(uint8_t nCmd, const BYTE* pPrefix, DWORD cbPrefix,
                                                        const BYTE* pData, DWORD cbData, DWORD cbOutput)
{
    // Byte 0 is the report id and bytes 1 to 4 the header, so each frame carries cbOutput - 5
    // payload bytes; with 1025-byte reports that is 1020.
    const DWORD cbRoom = cbOutput - 5;
    const DWORD cbTotal = cbPrefix + cbData;
    // Rounds up, and an empty message still gets one frame; a 12-byte prefix and 10240 data bytes
    // at 1020 per frame give 11 frames.
    const DWORD nFrames = cbTotal == 0 ? 1 : (cbTotal + cbRoom - 1) / cbRoom;
    std::vector<BYTE> message(pPrefix, pPrefix + cbPrefix);
    message.insert(message.end(), pData, pData + cbData);
    std::vector<std::vector<BYTE>> frames;
    for (DWORD n = 0; n < nFrames; ++n)
    {
        std::vector<BYTE> report(cbOutput, 0);
        // The first frame holds FIRST, the total count and the command; a continuation holds its
        // own index and the command, so frame 3 of command 11 is 0x0000030B.
        PutLe32(&report[1], n == 0 ? FIRST | nFrames << 8 | nCmd : n << 8 | nCmd);
        const DWORD cbAt = n * cbRoom;
        // The last frame takes only the remainder, and the rest of the report stays zero.
        const DWORD cbTake = std::min(cbRoom, cbTotal - cbAt);
        if (cbTake > 0)
            memcpy(&report[5], message.data() + cbAt, cbTake);
        frames.push_back(std::move(report));
    }
    return frames;
}

bool CScriptedClient::WriteRaw(const std::vector<BYTE>& report)
{
    OVERLAPPED ov = {};
    ov.hEvent = m_hEvent;
    DWORD cb = 0;
    if (!WriteFile(m_hWrite, report.data(), static_cast<DWORD>(report.size()), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    // The event is manual-reset and is shared with reads, so a write must finish before any other
    // transfer begins.
    if (WaitForSingleObject(m_hEvent, 3000) != WAIT_OBJECT_0)
    {
        CancelIo(m_hWrite);
        // After a cancel, this waits for the write to finish before returning, so the stack
        // OVERLAPPED is no longer in use.
        GetOverlappedResult(m_hWrite, &ov, &cb, TRUE);
        return false;
    }
    // A write counts only if it completed and moved the whole report.
    return GetOverlappedResult(m_hWrite, &ov, &cb, FALSE) && cb == report.size();
}

bool CScriptedClient::Send(uint8_t nCmd, const BYTE* pPrefix, DWORD cbPrefix, const BYTE* pData, DWORD cbData)
{
    for (const std::vector<BYTE>& report : Frames(nCmd, pPrefix, cbPrefix, pData, cbData, m_cbOutput))
    {
        if (!WriteRaw(report))
            return false;
    }
    return true;
}

std::vector<BYTE> CScriptedClient::ReadRaw(DWORD dwTimeoutMs)
{
    // Exactly one report's length, as the tool reads: the client end of the
    // pipe reads in byte mode, so a longer buffer could take two reports.
    std::vector<BYTE> report(m_cbInput, 0);
    OVERLAPPED ov = {};
    ov.hEvent = m_hEvent;
    DWORD cb = 0;
    if (!ReadFile(m_hRead, report.data(), static_cast<DWORD>(report.size()), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING)
        return {};
    if (WaitForSingleObject(m_hEvent, dwTimeoutMs) != WAIT_OBJECT_0)
    {
        CancelIo(m_hRead);
        GetOverlappedResult(m_hRead, &ov, &cb, TRUE);
        return {};
    }
    if (!GetOverlappedResult(m_hRead, &ov, &cb, FALSE))
        return {};
    // A short completion shrinks the vector, which Receive then rejects by its size.
    report.resize(cb);
    return report;
}

bool CScriptedClient::Receive(uint8_t nCmd, int32_t* pnWords, DWORD dwTimeoutMs)
{
    BYTE words[12] = {};
    DWORD cbHave = 0;
    DWORD nFrames = 1;
    for (DWORD n = 0; n < nFrames; ++n)
    {
        const std::vector<BYTE> report = ReadRaw(dwTimeoutMs);
        // A time-out or failed read comes back empty, so a single size check covers both.
        if (report.size() != m_cbInput)
            return false;
        const DWORD dwHeader = GetLe32(&report[1]);
        if ((dwHeader & 0xFF) != nCmd)
            return false;
        // The 23-bit field is the frame count in the first frame and the frame index in each later
        // one.
        const DWORD dwField = (dwHeader >> 8) & 0x7FFFFF;
        if (n == 0)
        {
            if (!(dwHeader & FIRST))
                return false;
            nFrames = dwField;
        }
        else if ((dwHeader & FIRST) || dwField != n)
            return false;
        // Only the first 12 payload bytes are kept; payload beyond them in later frames is read
        // but ignored.
        const DWORD cbTake = std::min<DWORD>(12 - cbHave, m_cbInput - 5);
        memcpy(words + cbHave, &report[5], cbTake);
        cbHave += cbTake;
    }
    // Fewer than 12 bytes across all frames means the response cannot hold its three words.
    if (cbHave != 12)
        return false;
    for (int i = 0; i < 3; ++i)
    {
        pnWords[i] = static_cast<int32_t>(GetLe32(words + 4 * i));
        // Every decoded word is also kept in m_responseWords, so a test can inspect the full
        // answer history after the exchange.
        m_responseWords.push_back(pnWords[i]);
    }
    return true;
}

bool CScriptedClient::Upload(const BYTE* pImage, DWORD cbImage, std::string* pstrWhere)
{
    BYTE start[12];
    PutLe32(start, 2);
    PutLe32(start + 4, cbImage);
    PutLe32(start + 8, 64);
    int32_t nWords[3];
    *pstrWhere = "start";
    // A negative second word in the start answer counts as refusal; for chunks the status is the
    // third word.
    if (!Send(10, nullptr, 0, start, 12) || !Receive(10, nWords) || nWords[1] < 0)
        return false;
    for (DWORD dwOffset = 0; dwOffset < cbImage;)
    {
        const DWORD cbChunk = std::min(CHUNK, cbImage - dwOffset);
        BYTE header[12];
        PutLe32(header, dwOffset);
        PutLe32(header + 4, cbChunk);
        // The header's third word is the percent done after this chunk, computed in 32 bits: 10240
        // of 471040 bytes gives 2.
        PutLe32(header + 8, (dwOffset + cbChunk) * 100u / cbImage);
        *pstrWhere = "chunk at " + std::to_string(dwOffset);
        if (!Send(11, header, 12, pImage + dwOffset, cbChunk) || !Receive(11, nWords) || nWords[2] < 0)
            return false;
        dwOffset += cbChunk;
    }
    pstrWhere->clear();
    return true;
}
