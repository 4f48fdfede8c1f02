// The image transfer inside the real dialog: what the device takes and
// answers, and what the bar shows after each acknowledged chunk.
#include "app/TolvaneDlg.h"

#include "res/FirmwareImage.h"
#include "sim/SimDevice.h"
#include "tests/app/DialogScript.h"
#include "tests/app/ProgramResources.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
const int CHUNKS = 46;

// The percents of the 46 chunks, as the tool computes them.
std::vector<int> ComputedPercents()
{
    std::vector<int> percents;
    for (uint32_t dwOffset = 0; dwOffset < FIRMWARE_IMAGE_SIZE; dwOffset += 10240)
    {
        const uint32_t dwEnd = dwOffset + 10240 < FIRMWARE_IMAGE_SIZE ? dwOffset + 10240 : FIRMWARE_IMAGE_SIZE;
        percents.push_back(static_cast<int>(dwEnd * 100u / FIRMWARE_IMAGE_SIZE));
    }
    return percents;
}

std::wstring PercentText(int n)
{
    return std::to_wstring(n) + L"%";
}

// One SendFirmware as an upgrade runs it (poll stopped, device just found),
// in a dialog of its own.
struct TRANSFER_RUN
{
    BOOL bResult = -1;
    int nFinalPos = -1;
    std::wstring strFinalText;
    std::vector<int> positions;
    std::vector<std::wstring> textsAtPositions;
    // Each paint of the bar: its text, and the messages the device had taken.
    std::vector<std::pair<std::wstring, LONG>> paints;
    CSimRecord record;
    double dSilenceMs = -1; // from the device's silence to the transfer's end, if it fell silent
};

const wchar_t PROBE_SEPARATOR = L'|';

std::wstring TextOf(const std::wstring& strProbe)
{
    return strProbe.substr(0, strProbe.find(PROBE_SEPARATOR));
}

LONG MessagesOf(const std::wstring& strProbe)
{
    return std::stol(strProbe.substr(strProbe.find(PROBE_SEPARATOR) + 1));
}

// The texts of the last paint at each count of messages the device had taken.
std::map<LONG, std::wstring> LastPaintAtEachCount(const TRANSFER_RUN& run)
{
    std::map<LONG, std::wstring> last;
    for (const auto& paint : run.paints)
        last[paint.second] = paint.first;
    return last;
}

class Transfer : public testing::Test
{
protected:
    TRANSFER_RUN RunTransfer(const CSimDeviceConfig& config)
    {
        TRANSFER_RUN run;
        CSimDevice device(config);
        EXPECT_TRUE(device.Plug());
        CTolvaneDlg dlg;
        CPosLog bar;
        CDialogScript script;
        script.Do("transfer", [&] {
            dlg.KillTimer(TIMER_DEVICE_POLL);
            // The bar's text, and how far the transfer had come on the wire.
            bar.Attach(dlg.m_progress.m_hWnd, [&] {
                return std::wstring(dlg.m_progress.m_strText) + PROBE_SEPARATOR +
                       std::to_wstring(device.Record().nMessages);
            });
            dlg.m_progress.SetText(L"before");
            if (!dlg.ScanForDevice())
                ADD_FAILURE() << "device not found";
            else
            {
                run.bResult = dlg.SendFirmware();
                const LONGLONG llSilencedAt = device.Record().llSilencedAt;
                if (llSilencedAt != 0)
                    run.dSilenceMs = SimCounterMsSince(llSilencedAt);
            }
            run.nFinalPos = dlg.m_progress.GetPos();
            run.strFinalText = std::wstring(dlg.m_progress.m_strText);
            dlg.PostMessage(WM_COMMAND, IDCANCEL);
        });
        EXPECT_EQ(IDCANCEL, script.Run(dlg, 60000)) << script.Failure();
        run.positions = bar.Positions();
        for (const std::wstring& strProbe : bar.Probes())
            run.textsAtPositions.push_back(TextOf(strProbe));
        for (const std::wstring& strProbe : bar.Paints())
            run.paints.emplace_back(TextOf(strProbe), MessagesOf(strProbe));
        run.record = device.Record();
        return run;
    }

    CProgramResources m_resources;
};
} // namespace

TEST_F(Transfer, WholeImageOnTheWireAndTheBarAfterEachChunk)
{
    const TRANSFER_RUN run = RunTransfer(CSimDeviceConfig());
    ASSERT_EQ(TRUE, run.bResult);
    const CSimRecord& record = run.record;
    ASSERT_TRUE(record.protocolErrors.empty()) << record.protocolErrors.front();
    EXPECT_EQ(1, record.nStarts);
    EXPECT_EQ(CHUNKS, record.nChunksAccepted);
    EXPECT_TRUE(record.bImageMatches);

    // The device echoes each chunk header's offset and length; the percent
    // it reports back is the one the header carried.
    const std::vector<int> percents = ComputedPercents();
    ASSERT_EQ(3u * (1 + CHUNKS), record.responseWords.size());
    for (int k = 0; k < CHUNKS; ++k)
    {
        const int32_t* pWords = &record.responseWords[3 * (1 + k)];
        EXPECT_EQ(k * 10240, pWords[0]) << k;
        EXPECT_EQ(k < 45 ? 10240 : 5120, pWords[1]) << k;
        EXPECT_EQ(percents[k], pWords[2]) << k;
    }
    EXPECT_EQ(2, percents.front());
    EXPECT_EQ(100, percents.back());

    // Position 0 first, then each chunk's percent; each text follows its
    // position, so the bar still shows the previous text when it moves.
    std::vector<int> expectedPositions{0};
    std::vector<std::wstring> expectedTexts{L"before", L"0%"};
    for (int k = 0; k < CHUNKS; ++k)
    {
        expectedPositions.push_back(percents[k]);
        if (k + 1 < CHUNKS)
            expectedTexts.push_back(PercentText(percents[k]));
    }
    EXPECT_EQ(expectedPositions, run.positions);
    EXPECT_EQ(expectedTexts, run.textsAtPositions);
    EXPECT_EQ(100, run.nFinalPos);
    EXPECT_EQ(L"100%", run.strFinalText);
}

TEST_F(Transfer, ReportedPercentGoesToTheBarUnchanged)
{
    CSimDeviceConfig config;
    config.nReportedPercent = 37;
    const TRANSFER_RUN run = RunTransfer(config);
    ASSERT_EQ(TRUE, run.bResult);
    std::vector<int> expected(1 + CHUNKS, 37);
    expected[0] = 0;
    EXPECT_EQ(expected, run.positions);
    EXPECT_EQ(37, run.nFinalPos);
    EXPECT_EQ(L"37%", run.strFinalText);
}

// Each chunk's percent is painted with its own text in the message handling
// that follows the chunk, before the next chunk goes out: the device has then
// taken the start and chunks 0 to k, k + 2 messages.
TEST_F(Transfer, BarPaintsEachChunksOwnTextBeforeTheNextChunk)
{
    const std::vector<int> percents = ComputedPercents();
    {
        SCOPED_TRACE("normal device");
        const TRANSFER_RUN run = RunTransfer(CSimDeviceConfig());
        ASSERT_EQ(TRUE, run.bResult);
        const std::map<LONG, std::wstring> last = LastPaintAtEachCount(run);
        for (int k = 0; k < CHUNKS; ++k)
        {
            const auto it = last.find(k + 2);
            ASSERT_NE(last.end(), it) << "no paint after chunk " << k;
            EXPECT_EQ(PercentText(percents[k]), it->second) << "chunk " << k;
        }
    }
    {
        // The position never changes after the first chunk, so only the
        // text's own repaint can show it.
        SCOPED_TRACE("device answering 37 to every chunk");
        CSimDeviceConfig config;
        config.nReportedPercent = 37;
        const TRANSFER_RUN run = RunTransfer(config);
        ASSERT_EQ(TRUE, run.bResult);
        const std::map<LONG, std::wstring> last = LastPaintAtEachCount(run);
        for (LONG nMessages = 2; nMessages <= 1 + CHUNKS; ++nMessages)
        {
            const auto it = last.find(nMessages);
            ASSERT_NE(last.end(), it) << "no paint at " << nMessages << " messages";
            EXPECT_EQ(L"37%", it->second) << nMessages << " messages";
        }
        for (const auto& paint : run.paints)
        {
            if (paint.second > 2)
            {
                EXPECT_EQ(L"37%", paint.first) << paint.second << " messages";
            }
        }
    }
    {
        SCOPED_TRACE("chunk 5 refused");
        CSimDeviceConfig config;
        config.nNegativePercentAtChunk = 5;
        const TRANSFER_RUN run = RunTransfer(config);
        ASSERT_EQ(FALSE, run.bResult);
        ASSERT_FALSE(run.paints.empty());
        EXPECT_EQ(PercentText(percents[4]), run.paints.back().first);
        EXPECT_EQ(percents[4], run.nFinalPos);
    }
}

// Responses of 8 bytes (two frames of 4 at input length 9) leave the sent
// header's percent in the record, whatever the device meant to report.
TEST_F(Transfer, ShortResponseKeepsTheComputedPercent)
{
    CSimDeviceConfig config;
    config.wInputLen = 9;
    config.dwResponseBytes = 8;
    config.nReportedPercent = 37;
    const TRANSFER_RUN run = RunTransfer(config);
    ASSERT_EQ(TRUE, run.bResult);
    std::vector<int> expected{0};
    for (int n : ComputedPercents())
        expected.push_back(n);
    EXPECT_EQ(expected, run.positions);
    EXPECT_EQ(L"100%", run.strFinalText);
}

TEST_F(Transfer, FailuresEndTheTransferWhereTheyHappen)
{
    const std::vector<int> percents = ComputedPercents();
    struct
    {
        const char* pszName;
        CSimDeviceConfig config;
        size_t nPositions;  // PBM_SETPOS calls the bar saw
        const wchar_t* pszText;
        LONG nMessages;     // messages the device took
    } cases[] = {
        {"start refused", {}, 0, L"before", 1},
        {"chunk 5 refused", {}, 1 + 5, L"10%", 1 + 6},
        {"chunk 2 answered with the start code", {}, 1 + 2, L"4%", 1 + 3},
    };
    cases[0].config.bRefuseStart = true;
    cases[1].config.nNegativePercentAtChunk = 5;
    cases[2].config.nWrongCodeAtMessage = 3;
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const TRANSFER_RUN run = RunTransfer(c.config);
        EXPECT_EQ(FALSE, run.bResult);
        EXPECT_EQ(c.nPositions, run.positions.size());
        if (c.nPositions > 1)
        {
            EXPECT_EQ(percents[c.nPositions - 2], run.nFinalPos);
        }
        EXPECT_EQ(c.pszText, run.strFinalText);
        // Nothing more is sent after the failure.
        EXPECT_EQ(c.nMessages, run.record.nMessages);
    }
}

// A device that stops answering ends the transfer through the link's
// time-outs: three reads of 3000 ms, then FALSE. Timed from the device's
// silence, so the chunks before it are not; 5000 ms time-outs give 15 s.
TEST_F(Transfer, SilentDeviceEndsTheTransfer)
{
    CSimDeviceConfig config;
    config.nSilentAtMessage = 4;
    const TRANSFER_RUN run = RunTransfer(config);
    EXPECT_EQ(FALSE, run.bResult);
    EXPECT_EQ(1u + 3u, run.positions.size());
    EXPECT_EQ(5, run.record.nMessages);
    EXPECT_GE(run.dSilenceMs, 3 * 3000.0 - 500);
    EXPECT_LT(run.dSilenceMs, 3 * 3000.0 + 3000);
}
