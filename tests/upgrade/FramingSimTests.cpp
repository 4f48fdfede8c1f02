// Command and response framing on interface 0: what goes on the wire, which
// report lengths are served, retries, and how responses are put together.
#include "app/TolvaneDlg.h"
#include "upgrade/Framing.h"

#include "res/FirmwareImage.h"
#include "sim/SimDevice.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/upgrade/FrameBytes.h"
#include "tests/support/RawInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
const BYTE CMD_START = 10;
const BYTE CMD_DATA = 11;
const DWORD CHUNK_BYTES = 10240;
const DWORD TIMEOUT_MS = 3000;

std::vector<BYTE> StartPayload()
{
    return LeWords({2, FIRMWARE_IMAGE_SIZE, 64});
}

// The header of the first chunk: offset 0, 10,240 bytes, 2 percent.
std::vector<BYTE> FirstChunkHeader()
{
    return LeWords({0, CHUNK_BYTES, CHUNK_BYTES * 100 / FIRMWARE_IMAGE_SIZE});
}

// Every frame header of a message of nFrames frames, in order.
std::vector<DWORD> MessageHeaders(BYTE nCommand, DWORD nFrames)
{
    std::vector<DWORD> headers{0x80000000u | nFrames << 8 | nCommand};
    for (DWORD nSeq = 1; nSeq < nFrames; ++nSeq)
        headers.push_back(nSeq << 8 | nCommand);
    return headers;
}

std::vector<BYTE> Record(BYTE bFill = 0xCC)
{
    return std::vector<BYTE>(RESPONSE_BYTES, bFill);
}

// The dialog's command link on a bare interface whose report lengths the
// test sets.
class FramingRaw : public testing::Test
{
protected:
    void Open(const std::wstring& strName, USHORT wOutputLen, USHORT wInputLen)
    {
        m_pRaw.reset(new CRawInterface(strName.c_str()));
        ASSERT_TRUE(m_pRaw->Start());
        ASSERT_EQ(2, m_pDlg->m_linkCmd.Open(m_pRaw->Path().c_str()));
        ASSERT_TRUE(m_pRaw->WaitConnections(2));
        m_pDlg->m_linkCmd.m_caps.OutputReportByteLength = wOutputLen;
        m_pDlg->m_linkCmd.m_caps.InputReportByteLength = wInputLen;
    }

    void SetInputLength(USHORT wInputLen) { m_pDlg->m_linkCmd.m_caps.InputReportByteLength = wInputLen; }

    std::unique_ptr<CRawInterface> m_pRaw;
    std::unique_ptr<CTolvaneDlg> m_pDlg{new CTolvaneDlg()};
};

TEST_F(FramingRaw, FramesOnTheWireFollowTheOutputReportLength)
{
    struct
    {
        USHORT wOutputLen;
        DWORD cbPrefix;
        DWORD cbData;
        DWORD nFrames;
    } const cases[] = {
        {65, 12, 10240, 171}, {17, 12, 10240, 855}, {1025, 12, 10240, 11}, {65, 12, 5120, 86},
        {65, 0, 12, 1},       {6, 0, 12, 12},       {65, 0, 0, 1},         {17, 12, 0, 1},
    };
    for (size_t i = 0; i < ARRAYSIZE(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(testing::Message() << "output " << c.wOutputLen << ", prefix " << c.cbPrefix << ", data "
                                        << c.cbData);
        Open(L"layout" + std::to_wstring(i), c.wOutputLen, 65);
        std::vector<BYTE> prefix(c.cbPrefix);
        for (DWORD k = 0; k < c.cbPrefix; ++k)
            prefix[k] = static_cast<BYTE>(0xA0 + k);
        const BYTE* pData = g_firmwareImage + 1000; // no zero runs at the message's end

        ASSERT_EQ(1, m_pDlg->SendCommand(CMD_DATA, pData, c.cbData, c.cbPrefix ? prefix.data() : nullptr, c.cbPrefix));
        ASSERT_TRUE(m_pRaw->WaitReceived(c.nFrames));
        const std::vector<std::vector<BYTE>> reports = m_pRaw->Received();
        ASSERT_EQ(c.nFrames, reports.size());

        // Report ID 0 and the header open each report; the payloads, joined,
        // are the message followed by zeros.
        const std::vector<DWORD> expectedHeaders = MessageHeaders(CMD_DATA, c.nFrames);
        std::vector<BYTE> joined;
        for (size_t k = 0; k < reports.size(); ++k)
        {
            ASSERT_EQ(c.wOutputLen, reports[k].size());
            EXPECT_EQ(0, reports[k][0]);
            EXPECT_EQ(expectedHeaders[k], LeWord(&reports[k][1])) << "frame " << k;
            joined.insert(joined.end(), reports[k].begin() + 5, reports[k].end());
        }
        std::vector<BYTE> expected(prefix);
        expected.insert(expected.end(), pData, pData + c.cbData);
        expected.resize(joined.size(), 0);
        EXPECT_TRUE(expected == joined);
    }
}

TEST_F(FramingRaw, StartCommandAndChunkBytesAtLength65)
{
    Open(L"bytes", 65, 65);
    const std::vector<BYTE> start = StartPayload();
    CConsoleCapture capture;
    ASSERT_EQ(1, m_pDlg->SendCommand(CMD_START, start.data(), 12, nullptr, 0));
    EXPECT_EQ(0u, capture.Text().find(L"frlen = 60"));
    ASSERT_TRUE(m_pRaw->WaitReceived(1));
    std::vector<BYTE> expected{0x00, 0x0A, 0x01, 0x00, 0x80};
    expected.insert(expected.end(), start.begin(), start.end());
    expected.resize(65, 0);
    EXPECT_EQ(expected, m_pRaw->Received()[0]);

    const std::vector<BYTE> header = FirstChunkHeader();
    ASSERT_EQ(1, m_pDlg->SendCommand(CMD_DATA, g_firmwareImage, CHUNK_BYTES, header.data(), 12));
    ASSERT_TRUE(m_pRaw->WaitReceived(1 + 171));
    const std::vector<std::vector<BYTE>> reports = m_pRaw->Received();
    ASSERT_EQ(1u + 171u, reports.size());

    // First frame: {11, 171 frames, first}, the chunk header, 48 image bytes.
    const std::vector<BYTE>& first = reports[1];
    const BYTE firstHeader[] = {0x00, 0x0B, 0xAB, 0x00, 0x80};
    EXPECT_TRUE(std::equal(firstHeader, firstHeader + 5, first.begin()));
    EXPECT_TRUE(std::equal(header.begin(), header.end(), first.begin() + 5));
    EXPECT_TRUE(std::equal(g_firmwareImage, g_firmwareImage + 48, first.begin() + 17));

    // Last frame: sequence number 170, the last 52 image bytes, 8 zeros.
    const std::vector<BYTE>& last = reports.back();
    const BYTE lastHeader[] = {0x00, 0x0B, 0xAA, 0x00, 0x00};
    EXPECT_TRUE(std::equal(lastHeader, lastHeader + 5, last.begin()));
    EXPECT_TRUE(std::equal(g_firmwareImage + CHUNK_BYTES - 52, g_firmwareImage + CHUNK_BYTES, last.begin() + 5));
    EXPECT_EQ(std::vector<BYTE>(8, 0), std::vector<BYTE>(last.begin() + 57, last.end()));
}

TEST_F(FramingRaw, UnsupportedLengthsMoveNoReport)
{
    Open(L"unsupported", 65, 65);
    // A report waits for the read side; a refused receive must leave it there.
    const std::vector<BYTE> waiting = InputReport(65, 0x80000100u | CMD_START, LeWords({7, 8, 9}));
    m_pRaw->Send(waiting);

    struct
    {
        USHORT wOutputLen;
        DWORD cbPrefix;
        const wchar_t* pszTrace;
    } const sends[] = {
        {16, 12, L"frlen = 11"}, {1026, 0, L"frlen = 1021"}, {1026, 12, L"frlen = 1021"},
        {5, 0, L"frlen = 0"},    {0, 0, L"frlen = -5"},
    };
    const std::vector<BYTE> header = FirstChunkHeader();
    for (const auto& c : sends)
    {
        SCOPED_TRACE(c.wOutputLen);
        m_pDlg->m_linkCmd.m_caps.OutputReportByteLength = c.wOutputLen;
        // Twice: the trace line has no line end of its own.
        CConsoleCapture capture;
        for (int nCall = 0; nCall < 2; ++nCall)
        {
            EXPECT_EQ(0, m_pDlg->SendCommand(CMD_DATA, g_firmwareImage, CHUNK_BYTES,
                                             c.cbPrefix ? header.data() : nullptr, c.cbPrefix));
        }
        EXPECT_EQ(std::vector<std::wstring>{std::wstring(c.pszTrace) + c.pszTrace}, capture.Lines());
    }

    for (USHORT wInputLen : {USHORT(1026), USHORT(5), USHORT(0)})
    {
        SCOPED_TRACE(wInputLen);
        SetInputLength(wInputLen);
        std::vector<BYTE> record = Record();
        EXPECT_EQ(0, m_pDlg->ReceiveResponse(CMD_START, record.data()));
        EXPECT_EQ(Record(), record);
    }

    Sleep(100);
    EXPECT_TRUE(m_pRaw->Received().empty());
    SetInputLength(65);
    std::vector<BYTE> record = Record();
    EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_START, record.data()));
    EXPECT_EQ(LeWords({7, 8, 9}), record);
}

// A first report without FRAME_FIRST: taken when its sequence number could
// follow the start of the record, and the receive ends after it.
TEST_F(FramingRaw, ContinuationBeforeAnyFirstFrame)
{
    Open(L"nofirst", 65, 65);
    struct
    {
        DWORD nSeq;
        bool bCopied;
    } const cases[] = {{0, true}, {1, true}, {2, false}, {0x7FFFFF, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nSeq);
        m_pRaw->Send(InputReport(65, c.nSeq << 8 | CMD_START, LeWords({1, 2, 3})));
        m_pRaw->Send(InputReport(65, 0x80000100u | CMD_START, LeWords({4, 5, 6})));
        std::vector<BYTE> record = Record();
        EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_START, record.data()));
        EXPECT_EQ(c.bCopied ? LeWords({1, 2, 3}) : Record(), record);

        // The report behind it is still there for the next receive.
        record = Record();
        EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_START, record.data()));
        EXPECT_EQ(LeWords({4, 5, 6}), record);
    }
}

// A frame with another command code ends the receive at once with 0: the
// frame behind it is not read and stays for the next receive.
TEST_F(FramingRaw, OtherCommandCodeEndsTheReceiveAtOnce)
{
    Open(L"othercode", 65, 65);
    m_pRaw->Send(InputReport(65, 0x80000100u | CMD_DATA, LeWords({1, 2, 3})));
    m_pRaw->Send(InputReport(65, 0x80000100u | CMD_START, LeWords({4, 5, 6})));
    std::vector<BYTE> record = Record();
    EXPECT_EQ(0, m_pDlg->ReceiveResponse(CMD_START, record.data()));
    EXPECT_EQ(Record(), record);

    record = Record();
    EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_START, record.data()));
    EXPECT_EQ(LeWords({4, 5, 6}), record);
}

// With 5 payload bytes a frame count below 3 ends the receive early: the
// result is still 1 and the record keeps what no frame delivered.
TEST_F(FramingRaw, FewerFramesAnnouncedThanTheResponseNeeds)
{
    Open(L"announced", 65, 10);
    const std::vector<BYTE> words = LeWords({0x11111111, 0x22222222, 0x33333333});
    struct
    {
        DWORD nAnnounced;
        size_t cbDelivered;
    } const cases[] = {{0, 5}, {1, 5}, {2, 10}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nAnnounced);
        m_pRaw->Send(InputReport(10, 0x80000000u | c.nAnnounced << 8 | CMD_DATA, {words.begin(), words.begin() + 5}));
        m_pRaw->Send(InputReport(10, 1u << 8 | CMD_DATA, {words.begin() + 5, words.begin() + 10}));
        m_pRaw->Send(InputReport(10, 0x80000100u | CMD_DATA, {0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
        std::vector<BYTE> record = Record();
        EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_DATA, record.data()));
        std::vector<BYTE> expected = Record();
        std::copy(words.begin(), words.begin() + c.cbDelivered, expected.begin());
        EXPECT_EQ(expected, record);

        // Drain what the receive left: at most the continuation, then the marker.
        if (c.cbDelivered == 5)
        {
            record = Record();
            EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_DATA, record.data()));
        }
        record = Record();
        EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_DATA, record.data()));
        EXPECT_EQ(std::vector<BYTE>(5, 0x5A), std::vector<BYTE>(record.begin(), record.begin() + 5));
    }
}

// A second first frame replaces the frames left and appends where the first stopped.
TEST_F(FramingRaw, LaterFirstFrameAppendsAndRestartsTheCount)
{
    Open(L"refirst", 65, 10);
    const std::vector<BYTE> words = LeWords({0x01020304, 0x05060708, 0x090A0B0C});
    m_pRaw->Send(InputReport(10, 0x80000200u | CMD_DATA, {words.begin(), words.begin() + 5}));
    m_pRaw->Send(InputReport(10, 0x80000200u | CMD_DATA, {words.begin() + 5, words.begin() + 10}));
    m_pRaw->Send(InputReport(10, 1u << 8 | CMD_DATA, {words.begin() + 10, words.end()}));
    std::vector<BYTE> record = Record();
    EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_DATA, record.data()));
    EXPECT_EQ(words, record);
}

// The simulated device on the other end: it checks every frame strictly.
class FramingDevice : public testing::Test
{
protected:
    void Plug(const CSimDeviceConfig& config = CSimDeviceConfig())
    {
        m_pDlg.reset();
        m_pDevice.reset(); // one device on the bus at a time
        m_pDevice.reset(new CSimDevice(config));
        ASSERT_TRUE(m_pDevice->Plug());
        m_pDlg.reset(new CTolvaneDlg());
        ASSERT_TRUE(m_pDlg->ScanForDevice());
    }

    int SendStart()
    {
        const std::vector<BYTE> start = StartPayload();
        return m_pDlg->SendCommand(CMD_START, start.data(), 12, nullptr, 0);
    }

    int SendFirstChunk()
    {
        const std::vector<BYTE> header = FirstChunkHeader();
        return m_pDlg->SendCommand(CMD_DATA, g_firmwareImage, CHUNK_BYTES, header.data(), 12);
    }

    std::unique_ptr<CSimDevice> m_pDevice;
    std::unique_ptr<CTolvaneDlg> m_pDlg;
};

TEST_F(FramingDevice, DeviceTakesStartAndChunkAtEveryOutputLength)
{
    struct
    {
        USHORT wOutputLen;
        DWORD nChunkFrames;
    } const cases[] = {{65, 171}, {17, 855}, {1025, 11}, {6, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.wOutputLen);
        CSimDeviceConfig config;
        config.wOutputLen = c.wOutputLen;
        Plug(config);
        ASSERT_EQ(1, SendStart());
        std::vector<BYTE> record = Record();
        ASSERT_EQ(1, m_pDlg->ReceiveResponse(CMD_START, record.data()));
        EXPECT_EQ(LeWords({FIRMWARE_IMAGE_SIZE, 0, 0}), record);

        std::vector<DWORD> expected = MessageHeaders(CMD_START, (12 + c.wOutputLen - 6) / (c.wOutputLen - 5));
        if (c.nChunkFrames != 0)
        {
            ASSERT_EQ(1, SendFirstChunk());
            ASSERT_EQ(1, m_pDlg->ReceiveResponse(CMD_DATA, record.data()));
            EXPECT_EQ(LeWords({0, CHUNK_BYTES, 2}), record);
            const std::vector<DWORD> chunk = MessageHeaders(CMD_DATA, c.nChunkFrames);
            expected.insert(expected.end(), chunk.begin(), chunk.end());
        }
        else
        {
            // One payload byte per frame cannot carry the chunk header.
            EXPECT_EQ(0, SendFirstChunk());
        }
        const CSimRecord rec = m_pDevice->Record();
        EXPECT_EQ(expected, rec.frameHeaders);
        EXPECT_TRUE(rec.protocolErrors.empty()) << (rec.protocolErrors.empty() ? "" : rec.protocolErrors[0]);
        EXPECT_EQ(c.nChunkFrames != 0 ? 1 : 0, rec.nChunksAccepted);
    }
}

TEST_F(FramingDevice, ResponseFramesPerInputLength)
{
    struct
    {
        USHORT wInputLen;
        LONG nReports;
    } const cases[] = {{65, 1}, {17, 1}, {10, 3}, {6, 12}, {1025, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.wInputLen);
        CSimDeviceConfig config;
        config.wInputLen = c.wInputLen;
        Plug(config);
        // Twice: a receive that read one report too many or too few spoils the second.
        for (int nRound = 0; nRound < 2; ++nRound)
        {
            ASSERT_EQ(1, SendStart());
            std::vector<BYTE> record = Record();
            EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_START, record.data()));
            EXPECT_EQ(LeWords({FIRMWARE_IMAGE_SIZE, 0, 0}), record);
        }
        EXPECT_EQ(2 * c.nReports, m_pDevice->Record().nResponseReports);
    }
}

TEST_F(FramingDevice, SplitResponseFaults)
{
    const std::vector<BYTE> words = LeWords({FIRMWARE_IMAGE_SIZE, 0, 0});
    std::vector<BYTE> repeated(words.begin(), words.begin() + 10);
    repeated.insert(repeated.end(), words.begin() + 5, words.begin() + 7);
    std::vector<BYTE> outOfOrder(words.begin(), words.begin() + 10);
    outOfOrder.push_back(0xCC);
    outOfOrder.push_back(0xCC);
    struct
    {
        SIM_SPLIT_FAULT nFault;
        std::vector<BYTE> expected;
    } const cases[] = {{SIM_SPLIT_REPEAT, repeated}, {SIM_SPLIT_OUT_OF_ORDER, outOfOrder}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nFault);
        CSimDeviceConfig config;
        config.wInputLen = 10;
        config.nSplitFault = c.nFault;
        Plug(config);
        ASSERT_EQ(1, SendStart());
        std::vector<BYTE> record = Record();
        EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_START, record.data()));
        EXPECT_EQ(c.expected, record);
    }
}

TEST_F(FramingDevice, WrongCommandCodeEndsTheReceive)
{
    CSimDeviceConfig config;
    config.nWrongCodeAtMessage = 0;
    Plug(config);
    ASSERT_EQ(1, SendStart());
    std::vector<BYTE> record = Record();
    EXPECT_EQ(0, m_pDlg->ReceiveResponse(CMD_START, record.data()));
    EXPECT_EQ(Record(), record);

    // The next message is answered with its own code again.
    ASSERT_EQ(1, SendStart());
    EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_START, record.data()));
    EXPECT_EQ(LeWords({FIRMWARE_IMAGE_SIZE, 0, 0}), record);
}

TEST_F(FramingDevice, SilentDeviceFailsTheReceiveAfterThreeReads)
{
    CSimDeviceConfig config;
    config.nSilentAtMessage = 0;
    Plug(config);
    ASSERT_EQ(1, SendStart());
    std::vector<BYTE> record = Record();
    const ULONGLONG tStart = GetTickCount64();
    EXPECT_EQ(0, m_pDlg->ReceiveResponse(CMD_START, record.data()));
    const ULONGLONG tElapsed = GetTickCount64() - tStart;
    EXPECT_GE(tElapsed, 3 * TIMEOUT_MS - 150);
    EXPECT_LT(tElapsed, 4 * TIMEOUT_MS);
    EXPECT_EQ(Record(), record);
}

// The device stops taking reports for a while after the report counted here;
// each write attempt meanwhile fails by its time-out.
CSimDeviceConfig StallAfter(int nReport, DWORD dwStallMs)
{
    CSimDeviceConfig config;
    config.nStallAtReport = nReport;
    config.dwStallMs = dwStallMs;
    return config;
}

TEST_F(FramingDevice, TwoFailedWritesThenTheMessageGoesOn)
{
    // Start, then the chunk's first frame; its second frame waits out two
    // time-outs and goes with the third attempt.
    Plug(StallAfter(2, 2 * TIMEOUT_MS + 1000));
    ASSERT_EQ(1, SendStart());
    std::vector<BYTE> record = Record();
    ASSERT_EQ(1, m_pDlg->ReceiveResponse(CMD_START, record.data()));

    // No upper bound: the send ends with the stall (not with a time-out) and
    // the chunk's other 169 frames, none of which is timed.
    const ULONGLONG tStart = GetTickCount64();
    EXPECT_EQ(1, SendFirstChunk());
    const ULONGLONG tElapsed = GetTickCount64() - tStart;
    EXPECT_GE(tElapsed, 2 * TIMEOUT_MS - 100);
    EXPECT_EQ(1, m_pDlg->ReceiveResponse(CMD_DATA, record.data()));
    const CSimRecord rec = m_pDevice->Record();
    EXPECT_EQ(1 + 171, rec.nReports);
    EXPECT_EQ(1, rec.nChunksAccepted);
    EXPECT_TRUE(rec.protocolErrors.empty());
}

TEST_F(FramingDevice, ThreeFailedWritesEndTheSend)
{
    Plug(StallAfter(3, 4 * TIMEOUT_MS));
    EXPECT_EQ(0, SendFirstChunk());
    // From the stall's start, as the device recorded it: the fourth frame's
    // three attempts each wait out the time-out (5000 ms ones give 15 s).
    const double dElapsed = SimCounterMsSince(m_pDevice->Record().llStalledAt);
    EXPECT_GE(dElapsed, 3 * TIMEOUT_MS - 150);
    EXPECT_LT(dElapsed, 3 * TIMEOUT_MS + 3000);
    // Three frames went out; the fourth and later ones never did.
    const CSimRecord rec = m_pDevice->Record();
    EXPECT_EQ(3, rec.nReports);
    const std::vector<DWORD> all = MessageHeaders(CMD_DATA, 171);
    EXPECT_EQ(std::vector<DWORD>(all.begin(), all.begin() + 3), rec.frameHeaders);
}
} // namespace
