#pragma once

// Which link of the dialog a row of the device match table fills.
enum : int
{
    LINK_CMD = 1, // interface 0: every command and response
    LINK_AUX = 2, // interface 1: opened and held, never read or written
};

// One interface the tool looks for; the numbers are an enumeration filter
// (a product number of 0 means any product, -1 any interface or collection).
struct DEVICE_MATCH
{
    int nVid;
    int nPid;
    int nMi;
    int nCol;
    int nKind;
};

const int DEVICE_MATCH_COUNT = 2;

extern const DEVICE_MATCH g_deviceMatchTable[DEVICE_MATCH_COUNT];
