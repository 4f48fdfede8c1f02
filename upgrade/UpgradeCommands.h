#pragma once

#include <windows.h>

#include <cstdint>

// The two commands of an upgrade and what they carry.
const BYTE CMD_UPGRADE_START = 10;
const BYTE CMD_UPGRADE_DATA = 11;

// Start payload words: a fixed 2, the image size, a fixed 64.
const uint32_t UPGRADE_START_WORD0 = 2;
const uint32_t UPGRADE_START_WORD2 = 64;

const DWORD UPGRADE_CHUNK_BYTES = 10240;

// Goes before each chunk; the chunk's 12-byte response is received into the
// same record, so dwPercent then holds the percent the device reported.
struct CHUNK_HEADER
{
    uint32_t dwOffset;
    uint32_t dwLength;
    uint32_t dwPercent;
};
static_assert(sizeof(CHUNK_HEADER) == 12, "the header and the response share 12 bytes");

// Share of the image sent once the chunk is through, rounded down.
uint32_t ChunkPercent(uint32_t dwOffset, uint32_t dwLength, uint32_t dwImageSize);

// Length of the chunk at dwOffset: a whole chunk while one fits, else the rest.
uint32_t ChunkLength(uint32_t dwOffset, uint32_t dwImageSize);
