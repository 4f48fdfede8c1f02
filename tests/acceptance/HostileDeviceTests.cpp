// A hostile device on the response side: thousands of random frame sequences
// fed to the dialog's receive through a bare pipe interface, each result
// checked against an independent model of the reassembly rules. Nothing
// outside the 12-byte record may change, and result, record and the number
// of reports taken must equal the model's.
#include "ResponseModel.h"

#include "app/TolvaneDlg.h"
#include "tests/support/RawInterface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const int CASES = 5000;
const unsigned DEFAULT_SEED = 20240611;
// Ends every sequence: a code no case awaits, so a receive that reads past
// the device's frames stops on it at once instead of waiting out time-outs.
const BYTE END_CODE = 0xEE;
const size_t GUARD_BYTES = 64;
// Reports the write-only handle's side of the pipe keeps are dropped with a
// fresh interface now and then.
const int CASES_PER_INTERFACE = 250;
const DWORD READ_TIMEOUT_MS = 3000;

typedef std::vector<std::vector<BYTE>> CFrames;

struct CCase
{
    int nAwaited = 10;
    int nInputLen = 65;
    CFrames frames; // without the end frame
    BYTE initial[MODEL_RECORD_BYTES] = {};
};

struct CActual
{
    int nResult = 0;
    BYTE record[MODEL_RECORD_BYTES] = {};
    bool bGuardsKept = true;
    bool bEndFound = true; // the end frame was where the reports taken say
    size_t nFramesRead = 0;
};

void PutHeader(std::vector<BYTE>& frame, DWORD dwHeader)
{
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<BYTE>(dwHeader >> (8 * i));
}

// nMark 1: the end frame; 2: behind it, the marker up to which the pipe is
// emptied after each case (the receive stops at the end frame at the latest).
std::vector<BYTE> EndFrame(int nInputLen, DWORD nMark)
{
    std::vector<BYTE> frame(static_cast<size_t>(nInputLen) - 1, 0x5A);
    PutHeader(frame, 0x80000000u | nMark << 8 | END_CODE);
    return frame;
}

// Random sequences that lean towards what matters: small report lengths
// (responses in several frames), the awaited code, small counts and the
// sequence numbers around the last one taken.
class CCaseMaker
{
public:
    explicit CCaseMaker(unsigned nSeed) : m_random(nSeed) {}

    CCase Make()
    {
        CCase c;
        // Most below 17 bytes, where a response takes several frames.
        const int nLength = Pick(10);
        c.nInputLen = nLength < 6 ? Range(6, 16) : nLength < 8 ? Range(17, 64) : Range(65, 1025);
        const int nCodeKind = Pick(20);
        c.nAwaited = nCodeKind == 0 ? Range(0, 255) : nCodeKind == 1 ? (Pick(2) ? -1 : 256 + Range(0, 255))
                                                                       : (Pick(2) ? 10 : 11);
        if (c.nAwaited == END_CODE)
            c.nAwaited = 10;
        for (BYTE& b : c.initial)
            b = static_cast<BYTE>(Pick(256));
        const int nFrames = Range(1, 8);
        long nSeq = 0;
        for (int i = 0; i < nFrames; ++i)
        {
            if (i > 0 && Pick(7) == 0)
            {
                c.frames.push_back(c.frames.back()); // sent again
                continue;
            }
            c.frames.push_back(MakeFrame(c, i == 0, &nSeq));
        }
        return c;
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    int Range(int nLow, int nHigh) { return std::uniform_int_distribution<int>(nLow, nHigh)(m_random); }

    std::vector<BYTE> MakeFrame(const CCase& c, bool bOpening, long* pnSeq)
    {
        std::vector<BYTE> frame(static_cast<size_t>(c.nInputLen) - 1, 0);
        int nCode = c.nAwaited & 0xFF;
        if (Pick(12) == 0)
            nCode = Pick(256);
        if (nCode == END_CODE)
            nCode = END_CODE + 1;
        const bool bFirst = Pick(10) < (bOpening ? 8 : 2);
        const DWORD dwCapacity = static_cast<DWORD>(c.nInputLen) - 5;
        const DWORD dwNeeded = (12 + dwCapacity - 1) / dwCapacity;
        DWORD dwField = 0;
        const int nKind = Pick(10);
        if (bFirst)
        {
            // Mostly the count the response needs, or one off it.
            dwField = nKind < 5 ? dwNeeded : nKind < 7 ? dwNeeded + Range(-1, 1) : nKind == 7 ? Pick(16)
                      : nKind == 8 ? static_cast<DWORD>(Range(0, 0x7FFFFF)) : 0x7FFFFF;
            *pnSeq = 0;
        }
        else
        {
            // Mostly the next sequence number, else a repeat or a stray one.
            dwField = nKind < 5 ? static_cast<DWORD>(*pnSeq + 1) : nKind < 7 ? static_cast<DWORD>(*pnSeq)
                      : nKind == 7 ? Pick(16) : nKind == 8 ? 0 : static_cast<DWORD>(Range(0, 0x7FFFFF));
            if (static_cast<long>(dwField) == *pnSeq + 1)
                *pnSeq = static_cast<long>(dwField);
        }
        PutHeader(frame, (bFirst ? 0x80000000u : 0) | (dwField & 0x7FFFFF) << 8 | static_cast<DWORD>(nCode));
        // A short frame: the device wrote fewer bytes, the report is padded.
        const size_t cbPayload = frame.size() - 4;
        const size_t cbWritten = Pick(4) == 0 ? static_cast<size_t>(Range(0, static_cast<int>(cbPayload))) : cbPayload;
        for (size_t i = 0; i < cbWritten; ++i)
            frame[4 + i] = static_cast<BYTE>(Pick(256));
        return frame;
    }

    std::mt19937 m_random;
};

std::string Hex(const BYTE* p, size_t cb)
{
    std::string s;
    char sz[4];
    for (size_t i = 0; i < cb; ++i)
    {
        snprintf(sz, sizeof(sz), i ? " %02x" : "%02x", p[i]);
        s += sz;
    }
    return s;
}

std::string Describe(const CCase& c)
{
    std::ostringstream out;
    out << "input report length " << c.nInputLen << ", awaited code " << c.nAwaited << ", record before "
        << Hex(c.initial, MODEL_RECORD_BYTES) << "\n";
    for (size_t i = 0; i < c.frames.size(); ++i)
    {
        const std::vector<BYTE>& f = c.frames[i];
        const DWORD dw = f[0] | f[1] << 8 | f[2] << 16 | static_cast<DWORD>(f[3]) << 24;
        out << "  frame " << i << ": code " << (dw & 0xFF) << (dw >> 31 ? ", first, count " : ", sequence ")
            << ((dw >> 8) & 0x7FFFFF) << ", payload " << Hex(f.data() + 4, std::min<size_t>(f.size() - 4, 16))
            << (f.size() - 4 > 16 ? " ..." : "") << "\n";
    }
    return out.str();
}

class HostileDevice : public testing::Test
{
protected:
    void Reconnect()
    {
        m_pDlg.reset(new CTolvaneDlg());
        m_pRaw.reset(new CRawInterface((L"hostile" + std::to_wstring(++m_nInterface)).c_str()));
        ASSERT_TRUE(m_pRaw->Start());
        ASSERT_EQ(2, m_pDlg->m_linkCmd.Open(m_pRaw->Path().c_str()));
        ASSERT_TRUE(m_pRaw->WaitConnections(2));
    }

    // Runs the case through the dialog's receive, then takes back from the
    // pipe whatever the receive left there, up to the end frame.
    CActual Run(const CCase& c)
    {
        CActual actual;
        CHidLink& link = m_pDlg->m_linkCmd;
        link.m_caps.InputReportByteLength = static_cast<USHORT>(c.nInputLen);
        for (const std::vector<BYTE>& frame : c.frames)
            Send(frame);
        Send(EndFrame(c.nInputLen, 1));
        Send(EndFrame(c.nInputLen, 2));

        std::vector<BYTE> area(GUARD_BYTES + MODEL_RECORD_BYTES + GUARD_BYTES);
        for (size_t i = 0; i < area.size(); ++i)
            area[i] = static_cast<BYTE>(0xA5 ^ (i * 7));
        memcpy(area.data() + GUARD_BYTES, c.initial, MODEL_RECORD_BYTES);
        const std::vector<BYTE> before = area;

        actual.nResult = m_pDlg->ReceiveResponse(c.nAwaited, area.data() + GUARD_BYTES);
        memcpy(actual.record, area.data() + GUARD_BYTES, MODEL_RECORD_BYTES);
        for (size_t i = 0; i < GUARD_BYTES; ++i)
        {
            const size_t nAfter = GUARD_BYTES + MODEL_RECORD_BYTES + i;
            actual.bGuardsKept = actual.bGuardsKept && area[i] == before[i] && area[nAfter] == before[nAfter];
        }

        // Every report the receive did not take is still in the pipe, up to
        // the marker; what the receive took is what is missing.
        const size_t nSent = c.frames.size() + 1;
        size_t nLeft = 0;
        std::vector<BYTE> buffer(static_cast<size_t>(c.nInputLen) - 1);
        for (;;)
        {
            if (link.ReadReport(buffer.data(), static_cast<DWORD>(buffer.size())) == 0)
            {
                actual.bEndFound = false;
                break;
            }
            if (buffer[0] == END_CODE && buffer[1] == 2)
                break;
            ++nLeft;
        }
        actual.nFramesRead = nSent - nLeft;
        return actual;
    }

    static CFrames WithEnd(const CCase& c)
    {
        CFrames frames = c.frames;
        frames.push_back(EndFrame(c.nInputLen, 1));
        return frames;
    }

    // What differs between the tool and the model; empty when they agree.
    std::string Mismatch(const CCase& c)
    {
        const CModelOutcome expected = ModelReceive(c.nAwaited, c.nInputLen, WithEnd(c), c.initial);
        const CActual actual = Run(c);
        std::ostringstream out;
        if (!actual.bGuardsKept)
            out << "bytes outside the record changed\n";
        if (!actual.bEndFound)
            out << "the receive read past the end frame\n";
        if (actual.nResult != expected.nResult)
            out << "result " << actual.nResult << ", model " << expected.nResult << "\n";
        if (memcmp(actual.record, expected.record, MODEL_RECORD_BYTES) != 0)
            out << "record " << Hex(actual.record, MODEL_RECORD_BYTES) << ", model "
                << Hex(expected.record, MODEL_RECORD_BYTES) << "\n";
        if (actual.bEndFound && actual.nFramesRead != expected.nFramesRead)
            out << "reports taken " << actual.nFramesRead << ", model " << expected.nFramesRead << "\n";
        return out.str();
    }

    // The smallest case found that still disagrees: fewer frames, then
    // plainer payloads.
    CCase Shrink(CCase c)
    {
        for (bool bSmaller = true; bSmaller;)
        {
            bSmaller = false;
            for (size_t i = 0; i < c.frames.size() && c.frames.size() > 1; ++i)
            {
                CCase trial = c;
                trial.frames.erase(trial.frames.begin() + static_cast<std::ptrdiff_t>(i));
                if (!Mismatch(trial).empty())
                {
                    c = trial;
                    bSmaller = true;
                    break;
                }
            }
        }
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            CCase trial = c;
            std::fill(trial.frames[i].begin() + 4, trial.frames[i].end(), 0);
            if (!Mismatch(trial).empty())
                c = trial;
        }
        return c;
    }

    void Send(const std::vector<BYTE>& frame)
    {
        std::vector<BYTE> report(frame.size() + 1, 0);
        memcpy(report.data() + 1, frame.data(), frame.size());
        m_pRaw->Send(report);
    }

    std::unique_ptr<CTolvaneDlg> m_pDlg;
    std::unique_ptr<CRawInterface> m_pRaw;
    int m_nInterface = 0;
};
} // namespace

TEST_F(HostileDevice, RandomResponseFramesMatchTheReassemblyModel)
{
    const char* pszSeed = getenv("TOLVANE_PROPERTY_SEED");
    const unsigned nSeed = pszSeed != nullptr ? static_cast<unsigned>(strtoul(pszSeed, nullptr, 10)) : DEFAULT_SEED;
    printf("seed %u (TOLVANE_PROPERTY_SEED=%u repeats this run), %d cases\n", nSeed, nSeed, CASES);
    CCaseMaker maker(nSeed);
    int nMultiFrame = 0, nFailures = 0, nFailed = 0;
    // The link writes every report it reads to the console as text; without
    // a console that costs nothing, and the cases run twenty times faster.
    FreeConsole();
    for (int nCase = 0; nCase < CASES; ++nCase)
    {
        if (nCase % CASES_PER_INTERFACE == 0)
        {
            ASSERT_NO_FATAL_FAILURE(Reconnect());
        }
        const CCase c = maker.Make();
        const CModelOutcome expected = ModelReceive(c.nAwaited, c.nInputLen, WithEnd(c), c.initial);
        nMultiFrame += expected.nFramesRead > 1;
        nFailures += expected.nResult == 0;
        const std::string strMismatch = Mismatch(c);
        if (strMismatch.empty())
            continue;
        const CCase shrunk = Shrink(c);
        ADD_FAILURE() << "case " << nCase << " (seed " << nSeed << "):\n"
                      << strMismatch << "shrunk to:\n"
                      << Describe(shrunk) << Mismatch(shrunk);
        if (++nFailed == 3)
            break;
    }
    printf("cases whose receive read several reports: %d; that ended in failure: %d\n", nMultiFrame, nFailures);
    // The generator must reach the rules that matter, or the run proves little.
    if (nFailed == 0)
    {
        EXPECT_GT(nMultiFrame, CASES / 4);
    }
}
