// SPDX-License-Identifier: MIT
// The content of a resource script: dialog templates, strings, icons, key tables and the
// version record, as the Windows resource compiler builds them from res/lumivane.rc. The build
// tool (res/rcc/) reads the script into these records and writes them out as C++ data, which
// the Linux program links (res/resources.h); both sides share these types, so what the tool read
// is what the program gets.
//
// Texts are UTF-8, as the script is written. Every record compares field by field, so that a
// test can hold the program's data against a fresh reading of the script.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

// One control of a dialog template.
struct RCCONTROL {
    std::string szClass;  // "BUTTON", "EDIT", "STATIC" or the class a CONTROL statement names.
    std::string szText;   // The control's text; for an ICON statement, the icon's number.
    int nIconId = 0;      // For an ICON statement, the icon's number; 0 otherwise.
    int nId = 0;          // The control id; -1 for IDC_STATIC.
    DWORD dwStyle = 0;    // With the statement's default styles, WS_CHILD and WS_VISIBLE.
    DWORD dwExStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // Dialog units.

    friend bool operator==(const RCCONTROL&, const RCCONTROL&) = default;
};

// One dialog template (DIALOGEX).
struct RCDIALOG {
    int nId = 0;
    DWORD dwStyle = 0;  // With WS_CAPTION when there is a caption, DS_SETFONT with a font.
    DWORD dwExStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // Dialog units; cx and cy are the client area's size.
    std::string szCaption;
    std::string szFontName;  // Empty when the template names no font.
    int nPointSize = 0;
    std::vector<RCCONTROL> controls;  // In the template's order, which is the tab order.

    friend bool operator==(const RCDIALOG&, const RCDIALOG&) = default;
};

// One entry of a key table. Every entry is a virtual key.
struct RCACCEL {
    BYTE fFlags = 0;  // FVIRTKEY, FNOINVERT, FSHIFT, FCONTROL, FALT.
    WORD wKey = 0;    // The virtual key.
    WORD wCommand = 0;

    friend bool operator==(const RCACCEL&, const RCACCEL&) = default;
};

// The version record. Version numbers are kept as the four parts the script writes.
struct RCVERSION {
    WORD wFileVersion[4] = {0, 0, 0, 0};
    WORD wProductVersion[4] = {0, 0, 0, 0};
    DWORD dwFileFlagsMask = 0;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = 0;
    DWORD dwFileType = 0;
    DWORD dwFileSubtype = 0;
    std::string szStringBlock;  // The StringFileInfo block's name, for example "041104b0".
    // The block's values in script order, each text up to its first NUL.
    std::vector<std::pair<std::string, std::string>> strings;
    std::vector<std::pair<WORD, WORD>> translations;  // Language and code page pairs.

    friend bool operator==(const RCVERSION&, const RCVERSION&) = default;
};

// An icon resource: the icon file the script names, and its bytes (an .ico file).
struct RCICON {
    std::string szFile;
    std::vector<BYTE> bytes;

    friend bool operator==(const RCICON&, const RCICON&) = default;
};

// Everything a script defines.
struct RCSCRIPT {
    WORD wLanguage = 0;  // The last LANGUAGE statement's language id; 0 when there is none.
    std::map<int, RCICON> icons;
    std::map<int, RCDIALOG> dialogs;
    std::map<int, std::string> strings;
    std::map<int, std::vector<RCACCEL>> accelerators;
    bool bHasVersion = false;
    RCVERSION version;

    friend bool operator==(const RCSCRIPT&, const RCSCRIPT&) = default;
};
