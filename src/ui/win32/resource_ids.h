#pragma once
// Resource and control ids shared by the resource script and the window's code. Plain
// macros, as the resource compiler reads them too; the C++ side checks them against the
// dialog logic's ids (win32_dialog_view.cpp).
#define IDD_DOWNLOAD 102
#define IDD_ABOUT 100
#define IDI_PROGRAM 128
#define IDS_ABOUTBOX 101

#define IDC_PORT_COMBO 1000
#define IDC_SELECT_FILE 1003
#define IDC_GET_INFO 1004
#define IDC_BOOT_LOADER_REV 1005
#define IDC_FIRMWARE_REV 1006
#define IDC_FLASH_ID 1007
#define IDC_FILE_PATH 1009
#define IDC_DOWNLOAD_NOW 1010
#define IDC_STATUS 1011
#define IDC_ABORT 1012
#define IDC_SPEED_SLIDER 1013
#define IDC_SPEED_LABEL 1014

#define IDC_ABOUT_HELP 1015
#define IDC_ABOUT_VERSION 1022
