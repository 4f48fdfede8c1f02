#pragma once

// Identifiers shared by the resource script and the code.

#define IDD_ABOUTBOX                    100
#define IDS_ABOUTBOX                    101
#define IDD_TOLVANE_DIALOG              102
#define IDR_MAINFRAME                   128
#define IDC_PROGRESS                    1019
#define IDC_BTN_UPGRADE                 1024
#define IDC_BTN_CLOSE                   1025
#define IDR_SKIN_BACKGROUND             1026
#define IDR_SKIN_CLOSE                  1027
#define IDC_STATUS                      1028

// System-menu command; the low four bits stay clear for the system's own use.
#define IDM_ABOUTBOX                    0x0010
