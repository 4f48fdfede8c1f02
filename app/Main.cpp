#include <windows.h>

#include "res/FirmwareImage.h"

// Placeholder entry until the dialog lands; keeps the image linked in.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    volatile unsigned char first = g_firmwareImage[0];
    (void)first;
    return 0;
}
