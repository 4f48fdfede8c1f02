#pragma once

// Byte helpers shared by the upgrade tests: words and frames as on the wire.

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

// Little-endian 32-bit words, one after another.
inline std::vector<BYTE> LeWords(std::initializer_list<uint32_t> words)
{
    std::vector<BYTE> bytes;
    for (uint32_t dw : words)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<BYTE>(dw >> (8 * i)));
    }
    return bytes;
}

inline uint32_t LeWord(const BYTE* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// One input report of cbReport bytes: report ID 0, the header, the payload, zeros.
inline std::vector<BYTE> InputReport(DWORD cbReport, uint32_t dwHeader, const std::vector<BYTE>& payload)
{
    std::vector<BYTE> report(cbReport, 0);
    const std::vector<BYTE> header = LeWords({dwHeader});
    std::copy(header.begin(), header.end(), report.begin() + 1);
    for (size_t i = 0; i < payload.size() && 5 + i < report.size(); ++i)
        report[5 + i] = payload[i];
    return report;
}
