#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// A PNG file of 8-bit RGBA pixels (stored, uncompressed), for test art made in
// the test itself. Pixels are 0xAARRGGBB, row by row from the top.
std::vector<BYTE> EncodePng(int nWidth, int nHeight, const std::vector<uint32_t>& pixels);

// nWidth by nHeight of one colour.
std::vector<BYTE> SolidPng(int nWidth, int nHeight, uint32_t argb);
