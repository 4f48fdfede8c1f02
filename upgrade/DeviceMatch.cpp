#include "DeviceMatch.h"

// The device the tool upgrades, with both of its HID interfaces.
const DEVICE_MATCH g_deviceMatchTable[DEVICE_MATCH_COUNT] = {
    {0x1A2C, 0x1525, 0, -1, LINK_CMD},
    {0x1A2C, 0x1525, 1, -1, LINK_AUX},
};
