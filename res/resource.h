// SPDX-License-Identifier: MIT
// The resource symbols of Lumivane: the numbers by which the code and the resource script
// (res/lumivane.rc) name the dialog templates, controls, strings, commands, the icon and the key
// table. Both the Linux and the Windows build use this file; it holds nothing but plain
// #define lines with a number each, so that the Windows resource compiler and the Linux
// program's own reader of the script understand it alike. It needs no include guard: repeating
// an identical #define is harmless, and the reader of the script knows no other directive.

// Dialog templates.
#define IDD_VERSION 100
#define IDD_HOPDIALOG 102

// Strings.
#define IDS_VERSION_ITEM 101
#define IDS_SOCKET_FAILED 103

// The icon and the key table.
#define IDI_APPICON 128
#define IDA_HOPDIALOG 132

// Controls of the main window.
#define IDC_START 1000
#define IDC_HOSTNAME 1001
#define IDC_HOPLIST 1002

// Commands.
#define IDM_VERSION 0x0010
#define ID_START_KEY 32771
