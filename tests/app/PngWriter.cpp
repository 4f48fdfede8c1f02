/*
 * Builds PNG files in memory. EncodePng writes the signature and the IHDR, IDAT and IEND chunks
 * through PutChunk, which frames each chunk with its length and a CRC-32. The pixel data goes into
 * a zlib stream of stored, uncompressed blocks with an Adler-32 trailer, so no compression library
 * is needed.
 */
#include "PngWriter.h"

#include <algorithm>
#include <string>

namespace
{
// The default 0 starts a new checksum, and passing an earlier result continues it, because the
// value is inverted on entry and again on exit.
uint32_t Crc32(const BYTE* p, size_t cb, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < cb; ++i)
    {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

void PutBe32(std::vector<BYTE>& out, uint32_t dw)
{
    // Writes the most significant byte first: 0x00000320 gives 00 00 03 20.
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<BYTE>(dw >> (8 * i)));
}

void PutChunk(std::vector<BYTE>& out, const char* pszType, const std::vector<BYTE>& data)
{
    // The length counts only the data; the CRC covers the type and the data, starting at nStart.
    PutBe32(out, static_cast<uint32_t>(data.size()));
    const size_t nStart = out.size();
    out.insert(out.end(), pszType, pszType + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, Crc32(out.data() + nStart, out.size() - nStart));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<BYTE> ZlibStored(const std::vector<BYTE>& raw)
{
    std::vector<BYTE> out{0x78, 0x01};
    size_t nPos = 0;
    // do-while, so empty input still gets one final block of length 0.
    do
    {
        // A stored block holds at most 65535 bytes, so 70000 raw bytes become a block of 65535
        // followed by a final one of 4465.
        const size_t nTake = std::min<size_t>(raw.size() - nPos, 0xFFFF);
        const bool bLast = nPos + nTake == raw.size();
        out.push_back(bLast ? 1 : 0);
        out.push_back(static_cast<BYTE>(nTake));
        out.push_back(static_cast<BYTE>(nTake >> 8));
        // Each length is followed by its ones' complement, low byte first.
        out.push_back(static_cast<BYTE>(~nTake));
        out.push_back(static_cast<BYTE>(~nTake >> 8));
        out.insert(out.end(), raw.begin() + static_cast<long>(nPos), raw.begin() + static_cast<long>(nPos + nTake));
        nPos += nTake;
    } while (nPos < raw.size());
    // The Adler-32 of the uncompressed bytes, written big-endian after the last block.
    uint32_t a = 1, b = 0;
    for (BYTE c : raw)
    {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(out, b << 16 | a);
    return out;
}
} // namespace

std::vector<BYTE> EncodePng(int nWidth, int nHeight, const std::vector<uint32_t>& pixels)
{
    std::vector<BYTE> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<BYTE> header;
    PutBe32(header, static_cast<uint32_t>(nWidth));
    PutBe32(header, static_cast<uint32_t>(nHeight));
    // Bit depth 8 and colour type 6, followed by the default compression, filter and interlace
    // methods.
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    PutChunk(out, "IHDR", header);

    std::vector<BYTE> raw;
    for (int y = 0; y < nHeight; ++y)
    {
        // Each row starts with its filter byte, so a row takes 1 + 4 × width bytes.
        raw.push_back(0); // no filter
        for (int x = 0; x < nWidth; ++x)
        {
            const uint32_t argb = pixels[static_cast<size_t>(y) * nWidth + x];
            // 0xAARRGGBB is written out as R, G, B, A.
            raw.insert(raw.end(), {static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8),
                                   static_cast<BYTE>(argb), static_cast<BYTE>(argb >> 24)});
        }
    }
    PutChunk(out, "IDAT", ZlibStored(raw));
    PutChunk(out, "IEND", {});
    return out;
}

std::vector<BYTE> SolidPng(int nWidth, int nHeight, uint32_t argb)
{
    return EncodePng(nWidth, nHeight, std::vector<uint32_t>(static_cast<size_t>(nWidth) * nHeight, argb));
}
