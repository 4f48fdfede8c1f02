#pragma once

// The firmware image written into the device; opaque, sent as stored.
enum : unsigned int { FIRMWARE_IMAGE_SIZE = 465920 };

extern "C" const unsigned char g_firmwareImage[FIRMWARE_IMAGE_SIZE];
