// The simulated device against a client that speaks the framing by hand:
// whole uploads, malformed frames, and each protocol knob.
#include "sim/SimDevice.h"
#include "sim/SimDeviceOptions.h"
#include "tests/sim/ScriptedClient.h"

#include "FirmwareImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// The chunk arithmetic in these tests holds only for a 465920-byte image: 45 chunks of 10240 bytes
// plus a last chunk of 5120, so the start response's size word is 0x71C00.
const DWORD IMAGE = FIRMWARE_IMAGE_SIZE;

// Packs three words into the 12-byte payload that both start and data commands carry, in host byte
// order, so word a lands in bytes 0 to 3.
std::vector<BYTE> Words(DWORD a, DWORD b, DWORD c)
{
    std::vector<BYTE> v(12);
    const DWORD w[3] = {a, b, c};
    memcpy(v.data(), w, 12);
    return v;
}

// Reads the frame header that follows the report ID byte: bytes 1 to 4 of an input report.
DWORD Header(const std::vector<BYTE>& report)
{
    DWORD dw = 0;
    memcpy(&dw, &report[1], 4);
    return dw;
}

// Plug must run first, because every helper below goes through m_pClient, which opens interface 0
// of the device with the report lengths from the same config.
class SimDevice : public testing::Test
{
protected:
    void Plug(const CSimDeviceConfig& config)
    {
        m_pDevice.reset(new CSimDevice(config));
        ASSERT_TRUE(m_pDevice->Plug());
        m_pClient.reset(new CScriptedClient(m_pDevice->DevicePath(0), config.wOutputLen, config.wInputLen));
        ASSERT_TRUE(m_pClient->IsOpen());
    }

    // A start with the default size is accepted; any other size is refused with -1 in the second
    // response word.
    bool SendStart(DWORD dwSize = IMAGE)
    {
        const std::vector<BYTE> start = Words(2, dwSize, 64);
        return m_pClient->Send(SIM_CMD_UPGRADE_START, nullptr, 0, start.data(), 12);
    }

    // With no pData, the chunk body is taken from the firmware image at the same offset, so the
    // device's comparison against its own image can succeed.
    bool SendChunk(DWORD dwOffset, DWORD cbChunk, DWORD dwPercent, const BYTE* pData = nullptr)
    {
        const std::vector<BYTE> header = Words(dwOffset, cbChunk, dwPercent);
        return m_pClient->Send(SIM_CMD_UPGRADE_DATA, header.data(), 12, pData ? pData : g_firmwareImage + dwOffset,
                               cbChunk);
    }

    // Integer percent after this chunk, rounded down; for example, offset 0 and 10240 bytes give
    // 1024000 / 465920 = 2, and offset 10240 gives 4.
    static DWORD Percent(DWORD dwOffset, DWORD cbChunk) { return (dwOffset + cbChunk) * 100u / IMAGE; }

    std::unique_ptr<CSimDevice> m_pDevice;
    std::unique_ptr<CScriptedClient> m_pClient;
};

// A whole image at each output report length the data command allows.
class SimDeviceUpload : public SimDevice, public testing::WithParamInterface<int>
{
};

TEST_P(SimDeviceUpload, WholeImageIsAcknowledgedComparedAndRestarts)
{
    CSimDeviceConfig config;
    config.wOutputLen = static_cast<USHORT>(GetParam());
    config.wInputLen = 65;
    config.dwRestartLeaveMs = 20;
    config.dwRestartReturnMs = 200;
    Plug(config);
    std::string strWhere;
    ASSERT_TRUE(m_pClient->Upload(g_firmwareImage, IMAGE, &strWhere)) << strWhere;

    // Start {size, 0, 0}; then each chunk's offset, length and percent.
    const std::vector<int32_t>& words = m_pClient->m_responseWords;
    // There are 47 responses of three words each: one for the start and one for each of 46 chunks.
    ASSERT_EQ(words.size(), 3u * 47);
    EXPECT_EQ(words[0], static_cast<int32_t>(IMAGE));
    EXPECT_EQ(words[1], 0);
    for (DWORD k = 0; k < 46; ++k)
    {
        // Only the last chunk, k = 45, is the short 5120-byte remainder.
        const DWORD dwOffset = k * 10240, cbChunk = k < 45 ? 10240 : 5120;
        EXPECT_EQ(words[3 + 3 * k], static_cast<int32_t>(dwOffset));
        EXPECT_EQ(words[4 + 3 * k], static_cast<int32_t>(cbChunk));
        EXPECT_EQ(words[5 + 3 * k], static_cast<int32_t>(Percent(dwOffset, cbChunk)));
    }

    const CSimRecord record = m_pDevice->Record();
    // The streamed front() is evaluated only when the check fails, so it never runs on an empty
    // list.
    EXPECT_TRUE(record.protocolErrors.empty()) << record.protocolErrors.front();
    // Each output report gives up one byte to the report ID and four to the frame header; 65-byte
    // reports leave 60 payload bytes.
    const DWORD cbRoom = GetParam() - 5;
    // A data message is 12 header bytes plus the chunk, split by ceiling division; at 65 bytes,
    // (10252 + 59) / 60 = 171 frames and (5132 + 59) / 60 = 86.
    const DWORD nChunkFrames = (12 + 10240 + cbRoom - 1) / cbRoom, nLastFrames = (12 + 5120 + cbRoom - 1) / cbRoom;
    // One report for the single-frame start; at 65 bytes, 1 + 45 × 171 + 86 = 7782.
    EXPECT_EQ(record.nReports, static_cast<LONG>(1 + 45 * nChunkFrames + nLastFrames));
    // The first frame has the top bit set, the frame count above the low byte, and command 0x0A
    // (start) in the low byte.
    EXPECT_EQ(record.frameHeaders.front(), 0x8000010Au);
    // The data message's first frame announces its frame count in the bits above the command byte
    // 0x0B.
    EXPECT_EQ(record.frameHeaders[1], 0x8000000Bu | nChunkFrames << 8);
    // A continuation has the top bit clear and carries its sequence number, starting at 1, where
    // the first frame carries the count.
    EXPECT_EQ(record.frameHeaders[2], 0x0000010Bu);
    EXPECT_EQ(record.nMessages, 47);
    EXPECT_EQ(record.nStarts, 1);
    EXPECT_EQ(record.nChunksAccepted, 46);
    EXPECT_EQ(record.nResponses, 47);
    EXPECT_TRUE(record.bImageComplete);
    EXPECT_TRUE(record.bImageMatches);
    EXPECT_EQ(record.dwImageCrc32, SimCrc32(g_firmwareImage, IMAGE));

    // The restart: both interfaces leave, the client's handles die, and they come back.
    ASSERT_TRUE(m_pDevice->WaitPresent(false, 3000));
    // Once the device has left, the client's old handle yields no data.
    EXPECT_TRUE(m_pClient->ReadRaw(1000).empty());
    ASSERT_TRUE(m_pDevice->WaitPresent(true, 3000));
    EXPECT_EQ(m_pDevice->Record().nRestarts, 1);
    // The initial plug plus the return after the restart.
    EXPECT_EQ(m_pDevice->Record().nPlugs, 2);
}

// Output report lengths 17, 65 and 1025 give 12, 60 and 1020 payload bytes per frame, so a data
// message takes 855, 171 and 11 frames.
INSTANTIATE_TEST_SUITE_P(OutputLengths, SimDeviceUpload, testing::Values(17, 65, 1025));

TEST_F(SimDevice, ImageThatDiffersIsRecordedAndTheDeviceStays)
{
    CSimDeviceConfig config;
    Plug(config);
    std::vector<BYTE> image(g_firmwareImage, g_firmwareImage + IMAGE);
    // Flipping the last byte leaves every frame well formed, so the device still acknowledges
    // every chunk and only its final comparison differs.
    image[IMAGE - 1] ^= 0x5A;
    std::string strWhere;
    ASSERT_TRUE(m_pClient->Upload(image.data(), IMAGE, &strWhere)) << strWhere;
    const CSimRecord record = m_pDevice->Record();
    EXPECT_TRUE(record.bImageComplete);
    EXPECT_FALSE(record.bImageMatches);
    EXPECT_EQ(record.dwImageCrc32, SimCrc32(image.data(), IMAGE));
    EXPECT_EQ(record.nRestarts, 0);
    // A mismatched image triggers no restart, so the device is still present after 300 ms.
    EXPECT_FALSE(m_pDevice->WaitPresent(false, 300));
}

// Malformed frames are protocol errors and never accepted.
struct CMalformedCase
{
    const char* pszName;
    // Captureless lambdas convert to this pointer; each one builds the raw reports that are sent
    // after an accepted start.
    std::vector<std::vector<BYTE>> (*pfnReports)();
    const char* pszError; // a word of the recorded error
};

// Builds one raw report with ID 0, a header and a payload cut to fit; the rest of the report is
// zero-filled.
std::vector<BYTE> Report(DWORD dwHeader, const std::vector<BYTE>& payload, DWORD cbReport = 65)
{
    std::vector<BYTE> r(cbReport, 0);
    memcpy(&r[1], &dwHeader, 4);
    memcpy(&r[5], payload.data(), std::min<size_t>(payload.size(), cbReport - 5));
    return r;
}

// Splits a data message for chunk dwOffset into 65-byte reports, 171 for a full 10240-byte chunk,
// with the correct percent word.
std::vector<std::vector<BYTE>> ChunkFrames(DWORD dwOffset, DWORD cbChunk)
{
    const std::vector<BYTE> header = Words(dwOffset, cbChunk, (dwOffset + cbChunk) * 100u / IMAGE);
    return CScriptedClient::Frames(SIM_CMD_UPGRADE_DATA, header.data(), 12, g_firmwareImage + dwOffset, cbChunk, 65);
}

// Each case's last field is matched as a substring of the first recorded protocol error.
const CMalformedCase MALFORMED[] = {
    {"ShortReport", [] { return std::vector<std::vector<BYTE>>{Report(0x8000010A, Words(2, IMAGE, 64), 64)}; },
     "bytes"},
    {"ReportId", [] { auto r = Report(0x8000010A, Words(2, IMAGE, 64)); r[0] = 1; return std::vector<std::vector<BYTE>>{r}; },
     "report ID"},
    {"UnknownCommand", [] { return std::vector<std::vector<BYTE>>{Report(0x8000010C, Words(2, IMAGE, 64))}; },
     "unknown command"},
    {"FrameCount", [] { return std::vector<std::vector<BYTE>>{Report(0x8000020A, Words(2, IMAGE, 64))}; },
     "announces"},
    {"ZeroFill", [] { auto w = Words(2, IMAGE, 64); w.push_back(0); w.push_back(7);
                      // The two bytes after the 12-byte start payload must be zero fill; the 7
                      // breaks that rule.
                      return std::vector<std::vector<BYTE>>{Report(0x8000010A, w)}; },
     "non-zero"},
    {"ContinuationFirst", [] { return std::vector<std::vector<BYTE>>{Report(0x0000010A, Words(2, IMAGE, 64))}; },
     "without a first frame"},
    {"SequenceSkipped", [] { auto f = ChunkFrames(0, 10240); f.erase(f.begin() + 1); return f; }, "due"},
    {"SequenceRepeated", [] { auto f = ChunkFrames(0, 10240); f.insert(f.begin() + 2, f[1]); return f; }, "due"},
    {"CodeChangesMidMessage", [] { auto f = ChunkFrames(0, 10240); f[3][1] = 0x0A; return f; }, "in a message of"},
    {"ChunkTooLong", [] { return std::vector<std::vector<BYTE>>{Report(0x8000010B, Words(0, 20000, 4))}; },
     "chunk length"},
};

class SimDeviceMalformed : public SimDevice, public testing::WithParamInterface<CMalformedCase>
{
};

TEST_P(SimDeviceMalformed, IsAProtocolErrorAndNotAccepted)
{
    Plug(CSimDeviceConfig());
    // The start is acknowledged before the malformed reports, so nMessages counts only that start.
    ASSERT_TRUE(SendStart());
    int32_t nWords[3];
    ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_START, nWords));
    for (const std::vector<BYTE>& report : GetParam().pfnReports())
        ASSERT_TRUE(m_pClient->WriteRaw(report));
    // The device sends no response at all, not even a refusal.
    EXPECT_TRUE(m_pClient->ReadRaw(200).empty()) << "no answer to a malformed message";

    const CSimRecord record = m_pDevice->Record();
    ASSERT_FALSE(record.protocolErrors.empty());
    EXPECT_NE(record.protocolErrors.front().find(GetParam().pszError), std::string::npos) << record.protocolErrors.front();
    // The malformed reports never count as a message.
    EXPECT_EQ(record.nMessages, 1);
    EXPECT_EQ(record.nChunksAccepted, 0);

    // The device is in step again for the next well-formed message.
    ASSERT_TRUE(SendChunk(0, 10240, 2));
    ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_DATA, nWords));
    EXPECT_EQ(nWords[2], 2);
}

INSTANTIATE_TEST_SUITE_P(Frames, SimDeviceMalformed, testing::ValuesIn(MALFORMED),
                         [](const testing::TestParamInfo<CMalformedCase>& info) { return info.param.pszName; });

TEST_F(SimDevice, NewFirstFrameDropsTheUnfinishedMessage)
{
    Plug(CSimDeviceConfig());
    ASSERT_TRUE(SendStart());
    int32_t nWords[3];
    ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_START, nWords));
    const auto frames = ChunkFrames(0, 10240);
    // Sends five of the 171 frames, leaving the first chunk message unfinished.
    for (size_t i = 0; i < 5; ++i)
        ASSERT_TRUE(m_pClient->WriteRaw(frames[i]));
    // The new first frame replaces the partial message; the drop is recorded as the only error,
    // and the new message is accepted.
    ASSERT_TRUE(SendChunk(0, 10240, 2));
    ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_DATA, nWords));
    EXPECT_EQ(nWords[2], 2);
    const CSimRecord record = m_pDevice->Record();
    ASSERT_EQ(record.protocolErrors.size(), 1u);
    EXPECT_NE(record.protocolErrors[0].find("dropped"), std::string::npos);
    EXPECT_EQ(record.nChunksAccepted, 1);
}

// Wrong commands are answered with a refusal (a negative word) and recorded.
struct CRefusedCase
{
    const char* pszName;
    bool bStartFirst;
    DWORD dwStartSize;
    DWORD dwOffset, cbChunk, dwPercent;
};

class SimDeviceRefused : public SimDevice, public testing::WithParamInterface<CRefusedCase>
{
};

TEST_P(SimDeviceRefused, AnsweredNegativeAndRecorded)
{
    Plug(CSimDeviceConfig());
    const CRefusedCase& c = GetParam();
    int32_t nWords[3];
    // DataBeforeStart skips the start entirely, so its chunk arrives with no upgrade in progress.
    if (c.bStartFirst)
    {
        ASSERT_TRUE(SendStart(c.dwStartSize));
        ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_START, nWords));
        if (c.dwStartSize != IMAGE)
        {
            // A refused start answers -1 in the second word and is not counted as a start.
            EXPECT_EQ(nWords[1], -1);
            EXPECT_EQ(m_pDevice->Record().nStarts, 0);
        }
    }
    // StartValues sends no chunk; it checks only the refused start.
    if (c.cbChunk > 0)
    {
        ASSERT_TRUE(SendChunk(c.dwOffset, c.cbChunk, c.dwPercent));
        ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_DATA, nWords));
        // A refused chunk answers -1 in the third (percent) word.
        EXPECT_EQ(nWords[2], -1);
    }
    const CSimRecord record = m_pDevice->Record();
    // Both a refused start and its follow-up chunk are recorded as errors; every other case
    // records one.
    EXPECT_EQ(record.protocolErrors.size(), c.dwStartSize != IMAGE && c.cbChunk > 0 ? 2u : 1u);
    EXPECT_EQ(record.nChunksAccepted, 0);
}

// Offset expects 0 after a fresh start, Length expects 10240 for a non-final chunk, and Percent
// expects 2 for the first chunk.
INSTANTIATE_TEST_SUITE_P(Commands, SimDeviceRefused,
                         testing::Values(CRefusedCase{"DataBeforeStart", false, IMAGE, 0, 10240, 2},
                                         CRefusedCase{"StartValues", true, 1000, 0, 0, 0},
                                         CRefusedCase{"DataAfterRefusedStart", true, 1000, 0, 10240, 2},
                                         CRefusedCase{"Offset", true, IMAGE, 10240, 10240, 4},
                                         CRefusedCase{"Length", true, IMAGE, 0, 5120, 1},
                                         CRefusedCase{"Percent", true, IMAGE, 0, 10240, 3}),
                         [](const testing::TestParamInfo<CRefusedCase>& info) { return info.param.pszName; });

TEST_F(SimDevice, RefuseStartKnob)
{
    CSimDeviceConfig config;
    config.bRefuseStart = true;
    Plug(config);
    std::string strWhere;
    EXPECT_FALSE(m_pClient->Upload(g_firmwareImage, IMAGE, &strWhere));
    EXPECT_EQ(strWhere, "start");
    ASSERT_EQ(m_pClient->m_responseWords.size(), 3u);
    EXPECT_EQ(m_pClient->m_responseWords[1], -1);
    // A refusal forced by the knob is answered but not recorded as a protocol error.
    EXPECT_TRUE(m_pDevice->Record().protocolErrors.empty());
}

TEST_F(SimDevice, NegativePercentAtChunkKnob)
{
    CSimDeviceConfig config;
    config.nNegativePercentAtChunk = 2;
    Plug(config);
    std::string strWhere;
    // The knob counts chunks from 0: chunks 0 and 1 are accepted, and chunk 2 at offset 2 × 10240
    // = 20480 is answered -1.
    EXPECT_FALSE(m_pClient->Upload(g_firmwareImage, IMAGE, &strWhere));
    EXPECT_EQ(strWhere, "chunk at 20480");
    EXPECT_EQ(m_pClient->m_responseWords.back(), -1);
    EXPECT_EQ(m_pDevice->Record().nChunksAccepted, 2);
}

TEST_F(SimDevice, ReportedPercentKnob)
{
    CSimDeviceConfig config;
    config.nReportedPercent = 37;
    Plug(config);
    int32_t nWords[3];
    ASSERT_TRUE(SendStart());
    ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_START, nWords));
    for (DWORD k = 0; k < 3; ++k)
    {
        ASSERT_TRUE(SendChunk(k * 10240, 10240, Percent(k * 10240, 10240)));
        ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_DATA, nWords));
        // The knob replaces only the percent in the response; each chunk is still checked against
        // its correct percent and accepted.
        EXPECT_EQ(nWords[2], 37);
    }
    EXPECT_EQ(m_pDevice->Record().nChunksAccepted, 3);
}

TEST_F(SimDevice, WrongCodeKnob)
{
    CSimDeviceConfig config;
    // Message indexes count from 0 and include the start, so index 1 is the first data message.
    config.nWrongCodeAtMessage = 1;
    Plug(config);
    int32_t nWords[3];
    ASSERT_TRUE(SendStart());
    ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_START, nWords));
    ASSERT_TRUE(SendChunk(0, 10240, 2));
    // Read raw, because Receive would be looking for the data command code.
    const std::vector<BYTE> report = m_pClient->ReadRaw();
    ASSERT_EQ(report.size(), 65u);
    EXPECT_EQ(Header(report), 0x8000010Au); // a start code on the data response
}

TEST_F(SimDevice, SilentKnob)
{
    CSimDeviceConfig config;
    // Index 0 silences the start message itself.
    config.nSilentAtMessage = 0;
    Plug(config);
    ASSERT_TRUE(SendStart());
    EXPECT_TRUE(m_pClient->ReadRaw(300).empty());
    EXPECT_EQ(m_pDevice->Record().nSilenced, 1);
    // Only that message: the next start is answered.
    int32_t nWords[3];
    ASSERT_TRUE(SendStart());
    EXPECT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_START, nWords));
}

// Responses over several input reports, in order and with the split faults.
struct CSplitCase
{
    USHORT wInputLen;
    SIM_SPLIT_FAULT nFault;
    std::vector<DWORD> headers;
    // Only these leading bytes are compared; the rest of each report is not checked.
    std::vector<std::vector<BYTE>> payloads; // the leading payload bytes of each frame
};

class SimDeviceSplit : public SimDevice, public testing::WithParamInterface<CSplitCase>
{
};

TEST_P(SimDeviceSplit, ResponseFrames)
{
    CSimDeviceConfig config;
    config.wInputLen = GetParam().wInputLen;
    config.nSplitFault = GetParam().nFault;
    Plug(config);
    ASSERT_TRUE(SendStart());
    const CSplitCase& c = GetParam();
    // Each report is exactly wInputLen bytes, with ID 0 and the expected header at the front.
    for (size_t i = 0; i < c.headers.size(); ++i)
    {
        const std::vector<BYTE> report = m_pClient->ReadRaw();
        ASSERT_EQ(report.size(), c.wInputLen) << "frame " << i;
        EXPECT_EQ(report[0], 0);
        EXPECT_EQ(Header(report), c.headers[i]) << "frame " << i;
        const std::vector<BYTE> payload(report.begin() + 5, report.begin() + 5 + c.payloads[i].size());
        EXPECT_EQ(payload, c.payloads[i]) << "frame " << i;
    }
    // After the expected frames, no further report arrives.
    EXPECT_TRUE(m_pClient->ReadRaw(200).empty());
    // The count includes the repeated and out-of-order frames that the faults add.
    EXPECT_EQ(m_pDevice->Record().nResponseReports, static_cast<LONG>(c.headers.size()));
}

// The start response is {0x71C00, 0, 0}: bytes 00 1C 07 00, then eight zeros.
INSTANTIATE_TEST_SUITE_P(
    Splits, SimDeviceSplit,
    testing::Values(
        CSplitCase{17, SIM_SPLIT_NONE, {0x8000010A}, {{0x00, 0x1C, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}}},
        CSplitCase{10, SIM_SPLIT_NONE, {0x8000030A, 0x0000010A, 0x0000020A},
                   {{0x00, 0x1C, 0x07, 0x00, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
        CSplitCase{10, SIM_SPLIT_REPEAT, {0x8000030A, 0x0000010A, 0x0000010A, 0x0000020A},
                   {{0x00, 0x1C, 0x07, 0x00, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
        CSplitCase{10, SIM_SPLIT_OUT_OF_ORDER, {0x8000030A, 0x0000030A, 0x0000010A, 0x0000020A},
                   {{0x00, 0x1C, 0x07, 0x00, 0}, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
        CSplitCase{6, SIM_SPLIT_NONE,
                   {0x80000C0A, 0x0000010A, 0x0000020A, 0x0000030A, 0x0000040A, 0x0000050A, 0x0000060A, 0x0000070A,
                    0x0000080A, 0x0000090A, 0x00000A0A, 0x00000B0A},
                   {{0x00}, {0x1C}, {0x07}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}}}));

TEST_F(SimDevice, PacingDelaysEachReport)
{
    CSimDeviceConfig config;
    config.dwPacingMs = 60;
    Plug(config);
    // The timing starts before the start is sent, so both paced reports fall inside the measured
    // span.
    const ULONGLONG qwStart = GetTickCount64();
    ASSERT_TRUE(SendStart());
    int32_t nWords[3];
    ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_START, nWords));
    // One report in and one out, each held for the pacing.
    EXPECT_GE(GetTickCount64() - qwStart, 100u);
}

// Report lengths outside what the device can speak: listed as set, recorded as errors.
TEST_F(SimDevice, InvalidReportLengths)
{
    // A 1026-byte output exceeds the largest length used elsewhere, and a 5-byte input leaves no
    // room after the ID and header; Plug still succeeds with these lengths.
    CSimDeviceConfig config;
    config.wOutputLen = 1026;
    config.wInputLen = 5;
    Plug(config);
    std::vector<BYTE> report(1026, 0);
    // An all-zero report of the configured length draws no answer, only the recorded error.
    ASSERT_TRUE(m_pClient->WriteRaw(report));
    EXPECT_TRUE(m_pClient->ReadRaw(200).empty());
    const CSimRecord record = m_pDevice->Record();
    ASSERT_EQ(record.protocolErrors.size(), 1u);
    EXPECT_NE(record.protocolErrors[0].find("cannot carry a frame"), std::string::npos);
}

TEST(SimDeviceOptions, CommandLineSetsTheKnobs)
{
    const wchar_t* argv[] = {L"TolvaneSimDevice.exe", L"--bus", L"demo", L"--in", L"10", L"--out", L"17",
                             L"--no-interface1", L"--refuse-open", L"0", L"read", L"--detail", L"1", L"second-fails",
                             L"--extra", L"46d:c077:-1:-1:before", L"--refuse-start", L"--negative-percent-at", L"3",
                             L"--percent", L"37", L"--wrong-code-at", L"2", L"--silent-at", L"4", L"--split", L"repeat",
                             L"--pacing", L"1", L"--restart", L"never-returns", L"--restart-leave-ms", L"5",
                             L"--restart-return-ms", L"700", L"--seconds", L"9", L"--version", L"0213",
                             L"--vanish-at", L"40", L"--stall-at", L"3", L"--stall-ms", L"7000", L"--caps-fail", L"1"};
    CSimDeviceOptions options;
    std::wstring strError;
    // argc comes from the array's size, so every listed argument, including the program name, is
    // passed.
    ASSERT_TRUE(SimParseOptions(static_cast<int>(sizeof(argv) / sizeof(argv[0])), argv, &options, &strError)) << strError.c_str();
    const CSimDeviceConfig& c = options.config;
    EXPECT_EQ(options.strBus, L"demo");
    EXPECT_EQ(c.wInputLen, 10);
    EXPECT_EQ(c.wOutputLen, 17);
    EXPECT_TRUE(c.bInterface1Missing);
    EXPECT_EQ(c.nOpenRefusal[0], SIM_REFUSE_READ);
    EXPECT_EQ(c.nDetailMode[1], SIM_DETAIL_SECOND_FAILS);
    ASSERT_EQ(c.extras.size(), 1u);
    // The --extra value is colon-separated: vid and pid parse as hex, then two -1 fields, then
    // "before"; the second -1 is not checked.
    EXPECT_EQ(c.extras[0].wVid, 0x046D);
    EXPECT_EQ(c.extras[0].wPid, 0xC077);
    EXPECT_EQ(c.extras[0].nMi, -1);
    EXPECT_TRUE(c.extras[0].bBeforeDevice);
    EXPECT_TRUE(c.bRefuseStart);
    EXPECT_EQ(c.nNegativePercentAtChunk, 3);
    EXPECT_EQ(c.nReportedPercent, 37);
    EXPECT_EQ(c.nWrongCodeAtMessage, 2);
    EXPECT_EQ(c.nSilentAtMessage, 4);
    EXPECT_EQ(c.nSplitFault, SIM_SPLIT_REPEAT);
    EXPECT_EQ(c.dwPacingMs, 1u);
    EXPECT_EQ(c.nRestartMode, SIM_RESTART_NEVER_RETURNS);
    EXPECT_EQ(c.dwRestartLeaveMs, 5u);
    EXPECT_EQ(c.dwRestartReturnMs, 700u);
    EXPECT_EQ(options.dwSeconds, 9u);
    // --version is read as hex digits, so "0213" gives 0x0213.
    EXPECT_EQ(c.wVersion, 0x0213);
    EXPECT_EQ(c.nVanishAtReport, 40);
    EXPECT_EQ(c.nStallAtReport, 3);
    EXPECT_EQ(c.dwStallMs, 7000u);
    // --caps-fail 1 sets only interface 1's flag.
    EXPECT_FALSE(c.bCapsFail[0]);
    EXPECT_TRUE(c.bCapsFail[1]);

    // The rejected inputs are: a missing value, a non-numeric value, interface index 2, an unknown
    // split name, an unknown option, an --extra without its fields, and caps-fail index 2.
    for (const std::vector<const wchar_t*>& bad :
         {std::vector<const wchar_t*>{L"x", L"--in"}, {L"x", L"--in", L"ten"}, {L"x", L"--refuse-open", L"2", L"read"},
          {L"x", L"--split", L"sideways"}, {L"x", L"--frobnicate"}, {L"x", L"--extra", L"1a2c"},
          {L"x", L"--caps-fail", L"2"}})
    {
        // A fresh options object for each case, so one case's partial parse cannot affect the
        // next.
        CSimDeviceOptions o;
        EXPECT_FALSE(SimParseOptions(static_cast<int>(bad.size()), bad.data(), &o, &strError)) << bad.back();
    }
}
} // namespace

namespace
{
TEST_F(SimDevice, VanishKnobUnplugsMidTransfer)
{
    CSimDeviceConfig config;
    config.nVanishAtReport = 5; // the start, then the fourth frame of the first chunk
    Plug(config);
    int32_t nWords[3];
    ASSERT_TRUE(SendStart());
    ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_START, nWords));
    const auto frames = ChunkFrames(0, 10240);
    bool bWriteFailed = false;
    // Writes stop at the first one that fails once the device has gone.
    for (const std::vector<BYTE>& frame : frames)
    {
        if (!m_pClient->WriteRaw(frame))
        {
            bWriteFailed = true;
            break;
        }
    }
    EXPECT_TRUE(bWriteFailed);
    EXPECT_TRUE(m_pDevice->WaitPresent(false, 2000));
    EXPECT_TRUE(m_pClient->ReadRaw(1000).empty());
    const CSimRecord record = m_pDevice->Record();
    // The report that triggers the vanish is not counted: only the start and three frames.
    EXPECT_EQ(record.nReports, 4);
    EXPECT_EQ(record.nChunksAccepted, 0);
    // The device is not present again within 300 ms of leaving.
    EXPECT_FALSE(m_pDevice->WaitPresent(true, 300)); // gone for good
}
} // namespace

namespace
{
// A stall makes the client's writes time out; the ones given up never arrive.
TEST_F(SimDevice, StallKnobFailsWritesUntilItEnds)
{
    CSimDeviceConfig config;
    // The start still went through, so the stall begins with the first chunk frame.
    config.nStallAtReport = 1;
    config.dwStallMs = 3600; // one write attempt of 3000 ms fails, the next goes through
    Plug(config);
    int32_t nWords[3];
    ASSERT_TRUE(SendStart());
    ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_START, nWords));
    const auto frames = ChunkFrames(0, 10240);
    // This frame is given up, so the loop below resends the whole chunk starting from frames[0].
    EXPECT_FALSE(m_pClient->WriteRaw(frames[0]));
    for (const std::vector<BYTE>& frame : frames)
        ASSERT_TRUE(m_pClient->WriteRaw(frame));
    ASSERT_TRUE(m_pClient->Receive(SIM_CMD_UPGRADE_DATA, nWords));
    EXPECT_EQ(nWords[2], 2);
    const CSimRecord record = m_pDevice->Record();
    EXPECT_TRUE(record.protocolErrors.empty());
    // The given-up write is not counted, and no duplicate or sequence error results.
    EXPECT_EQ(record.nReports, static_cast<LONG>(1 + frames.size()));
    EXPECT_EQ(record.nChunksAccepted, 1);
}
} // namespace
