// The engine's free parts: chunk headers, frame headers, the delay and the
// message handling.
#include "upgrade/Delay.h"
#include "upgrade/Framing.h"
#include "upgrade/PendingMessages.h"
#include "upgrade/UpgradeCommands.h"

#include "res/FirmwareImage.h"
#include "tests/upgrade/FakeCounter.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ChunkHeaders, FortySixChunksCoverTheImage)
{
    std::vector<uint32_t> offsets, lengths, percents;
    // Walks the image the way the engine does, each offset advanced by the length ChunkLength has
    // just given.
    for (uint32_t dwOffset = 0; dwOffset < FIRMWARE_IMAGE_SIZE;)
    {
        const uint32_t dwLength = ChunkLength(dwOffset, FIRMWARE_IMAGE_SIZE);
        offsets.push_back(dwOffset);
        lengths.push_back(dwLength);
        percents.push_back(ChunkPercent(dwOffset, dwLength, FIRMWARE_IMAGE_SIZE));
        dwOffset += dwLength;
    }
    // 45 full chunks of 10,240 bytes and a last one of 5,120 make an image of 465,920 bytes.
    ASSERT_EQ(46u, offsets.size());
    for (size_t k = 0; k < 45; ++k)
    {
        EXPECT_EQ(k * 10240, offsets[k]) << k;
        EXPECT_EQ(10240u, lengths[k]) << k;
    }
    EXPECT_EQ(460800u, offsets[45]);
    EXPECT_EQ(5120u, lengths[45]);

    // These equal (offset + length) * 100 / image size rounded down, e.g. the sixth chunk ends at
    // 61,440, and 6,144,000 / 465,920 gives 13, so 12 never appears.
    const uint32_t expectedStart[] = {2, 4, 6, 8, 10, 13, 15};
    for (size_t k = 0; k < ARRAYSIZE(expectedStart); ++k)
        EXPECT_EQ(expectedStart[k], percents[k]) << k;
    // The last three full chunks give 94, 96 and 98; the short last chunk reaches exactly 100.
    EXPECT_EQ(94u, percents[42]);
    EXPECT_EQ(96u, percents[43]);
    EXPECT_EQ(98u, percents[44]);
    EXPECT_EQ(100u, percents[45]);
}

TEST(ChunkHeaders, LengthAtTheEdges)
{
    struct
    {
        uint32_t dwOffset, dwImage, dwLength;
    } const cases[] = {
        {0, 465920, 10240},      {450560, 465920, 10240}, {460800, 465920, 5120},
        {0, 10240, 10240},       {0, 10241, 10240},       {10240, 10241, 1},
        {0, 100, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.dwLength, ChunkLength(c.dwOffset, c.dwImage)) << c.dwOffset << " of " << c.dwImage;
}

TEST(FrameHeaders, BuildAndReadBack)
{
    struct
    {
        bool bFirst;
        DWORD dwField;
        BYTE nCommand;
        FRAME_HEADER expected;
        BYTE bytes[4];
    } const cases[] = {
        {true, 171, 11, 0x8000AB0Bu, {0x0B, 0xAB, 0x00, 0x80}},
        {false, 170, 11, 0x0000AA0Bu, {0x0B, 0xAA, 0x00, 0x00}},
        {true, 1, 10, 0x8000010Au, {0x0A, 0x01, 0x00, 0x80}},
        // Counts wrap at 2^23: bit 31 is never taken by the field.
        {false, 0x800001, 11, 0x0000010Bu, {0x0B, 0x01, 0x00, 0x00}},
        {false, 0x7FFFFF, 0xFF, 0x7FFFFFFFu, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases)
    {
        // Bit 31 marks the first frame, the field fills bits 8 to 30 and the command the low byte:
        // first, 171 and 11 give 0x80000000 | 171 << 8 | 11 = 0x8000AB0B.
        const FRAME_HEADER header = MakeFrameHeader(c.bFirst, c.dwField, c.nCommand);
        EXPECT_EQ(c.expected, header);
        BYTE frame[4] = {};
        PutFrameHeader(frame, header);
        EXPECT_EQ(0, memcmp(c.bytes, frame, 4)) << std::hex << c.expected;
        // Reading back from the expected bytes checks the little-endian order independently of
        // PutFrameHeader.
        EXPECT_EQ(c.expected, GetFrameHeader(c.bytes));
    }
}

TEST(FrameHeaders, FrameCountAndSupportedLengths)
{
    struct
    {
        DWORD dwMessage, dwCapacity, dwFrames;
    } const counts[] = {{0, 60, 1}, {1, 60, 1}, {60, 60, 1}, {61, 60, 2}, {10252, 60, 171}, {10252, 1020, 11},
                        {12, 1, 12}};
    for (const auto& c : counts)
        EXPECT_EQ(c.dwFrames, FrameCount(c.dwMessage, c.dwCapacity)) << c.dwMessage << "/" << c.dwCapacity;

    const struct
    {
        int nLength;
        bool bSupported;
    } lengths[] = {{5, false}, {6, true}, {17, true}, {65, true}, {1025, true}, {1026, false}, {0, false}, {-1, false}};
    for (const auto& c : lengths)
        EXPECT_EQ(c.bSupported, IsSupportedReportLength(c.nLength)) << c.nLength;
}

// The delay never ends early by the performance counter.
TEST(Delay, NeverReturnsBeforeItsTime)
{
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // The durations include one under a millisecond, where counter resolution matters most.
    for (double dMs : {10.0, 1.0, 0.25, 100.0})
    {
        for (int i = 0; i < 5; ++i)
        {
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            DelayMs(dMs);
            QueryPerformanceCounter(&end);
            const double dElapsed = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 /
                                    static_cast<double>(frequency.QuadPart);
            // Only a lower bound: a loaded machine may stretch the delay, never shorten it.
            EXPECT_GE(dElapsed, dMs);
        }
    }
}

// On a counter that moves a fixed step a read, the delay reads a start, then
// stops at the first read at or past its time: never one read more.
TEST(Delay, StopsAtTheFirstReadAtOrPastItsTime)
{
    struct
    {
        const char* pszName;
        LONGLONG nFrequency, nStart, nStep;
        double dMs;
        size_t nReads; // the start's read included
        LONGLONG nLast;
    } const cases[] = {
        {"10 ms, 3 ms a read", 1000, 0, 3, 10.0, 5, 12},
        {"10 ms, 5 ms a read: exactly at its time", 1000, 0, 5, 10.0, 3, 10},
        {"the end's 100 ms, 1 ms a read", 10000000, 7, 10000, 100.0, 101, 1000007},
        {"a quarter ms, 0.1 ms a read", 1000000, 500, 100, 0.25, 4, 800},
        {"no time: one read after the start", 1000, 0, 1, 0.0, 2, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        CFakeCounter counter(c.nFrequency, c.nStart, c.nStep);
        // DelayMs reads the fake counter installed by CFakeCounter's constructor until the counter
        // goes out of scope.
        DelayMs(c.dMs);
        EXPECT_EQ(1, counter.FrequencyReads());
        ASSERT_EQ(c.nReads, counter.Counts().size());
        EXPECT_EQ(c.nStart, counter.Counts().front());
        EXPECT_EQ(c.nLast, counter.Counts().back());
    }
}

// Without a frequency the delay reads no count: it returns at once.
TEST(Delay, ReturnsAtOnceWithoutAFrequency)
{
    {
        // A frequency of 0 is read successfully yet still leads to no count being read.
        CFakeCounter counter(0, 0, 1);
        DelayMs(10.0);
        EXPECT_EQ(1, counter.FrequencyReads());
        EXPECT_TRUE(counter.Counts().empty());
    }
    {
        CFakeCounter counter(1000, 0, 1);
        // Here the frequency value is usable, but its read reports failure.
        counter.FailFrequency();
        DelayMs(10.0);
        EXPECT_EQ(1, counter.FrequencyReads());
        EXPECT_TRUE(counter.Counts().empty());
    }
}

namespace
{
// WM_APP-based numbers, so no system message can be mistaken for a note.
const UINT MSG_NOTE = WM_APP + 1;
const UINT MSG_FOLLOW_UP = WM_APP + 2;

// Notes every message it is given; the first note posts a follow-up.
std::vector<WPARAM> g_handled;

LRESULT CALLBACK NoteProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == MSG_NOTE || nMessage == MSG_FOLLOW_UP)
    {
        // Follow-ups are recorded as 100 + wParam, to tell them apart from notes.
        g_handled.push_back(nMessage == MSG_FOLLOW_UP ? 100 + wParam : wParam);
        if (nMessage == MSG_NOTE && wParam == 0)
            ::PostMessageW(hWnd, MSG_FOLLOW_UP, 0, 0);
        return 0;
    }
    return ::DefWindowProcW(hWnd, nMessage, wParam, lParam);
}
} // namespace

// One call handles every message waiting, in order, and the ones their
// handling posts, until none is left; a message for no window goes too.
TEST(PendingMessages, OneCallEmptiesTheQueue)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &NoteProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TolvanePendingNotes";
    ASSERT_NE(0, ::RegisterClassW(&wc));
    // A message-only window: it never appears and only receives what is posted to it.
    HWND hWnd =
        ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, hWnd);
    g_handled.clear();
    for (WPARAM n = 0; n < 5; ++n)
        ASSERT_TRUE(::PostMessageW(hWnd, MSG_NOTE, n, 0));
    // A thread message has no window, so NoteProc never sees it: 9 is absent from the expected
    // list, yet the queue must still end empty.
    ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), MSG_NOTE, 9, 0));

    HandlePendingMessages();

    // The follow-up posted while note 0 is handled comes after the five notes already queued.
    EXPECT_EQ((std::vector<WPARAM>{0, 1, 2, 3, 4, 100}), g_handled);
    MSG msg;
    // PM_NOREMOVE only looks; on failure the leftover message's id is printed.
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << std::hex << msg.message;
    ::DestroyWindow(hWnd);
    ::UnregisterClassW(wc.lpszClassName, wc.hInstance);
}
