/*
 * A 25000-byte image splits into chunks of 10240, 10240 and 4520 bytes, reporting 40, 81 and 100
 * percent.
 */
#include "UpgradeCommands.h"

uint32_t ChunkPercent(uint32_t dwOffset, uint32_t dwLength, uint32_t dwImageSize)
{
    return (dwOffset + dwLength) * 100u / dwImageSize;
}

uint32_t ChunkLength(uint32_t dwOffset, uint32_t dwImageSize)
{
    return dwOffset + UPGRADE_CHUNK_BYTES < dwImageSize ? UPGRADE_CHUNK_BYTES : dwImageSize - dwOffset;
}
