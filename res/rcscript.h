// A reader of Windows resource scripts (.rc), for the subset of the format that
// res/lumivane.rc uses: #include of a header of #define lines, the code page pragma, LANGUAGE,
// ICON, DIALOG and DIALOGEX templates with their common control statements, STRINGTABLE,
// ACCELERATORS and VERSIONINFO. It gives the Linux program the same templates, strings, key
// table and version record that the Windows resource compiler builds from the same file.
//
// Texts come out in UTF-8, as the script is written (code page 65001). Numbers are decimal or
// hexadecimal (0x) with an optional L or U suffix, or names; expressions combine them with |,
// unary - and ~, and parentheses, in 32 bits. A style may also remove a default style with NOT.
// Anything else the resource compiler knows is refused with an error rather than guessed at.
//
// Thread-safety: the functions keep no state of their own; any thread may call them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/types.h"

// One control of a dialog template.
struct RCCONTROL {
    std::string szClass;  // "BUTTON", "EDIT", "STATIC" or the class a CONTROL statement names.
    std::string szText;   // The control's text; for an ICON statement, the icon's name or number.
    int nIconId = 0;      // For an ICON statement, the icon's number; 0 otherwise.
    int nId = 0;          // The control id; -1 for IDC_STATIC.
    DWORD dwStyle = 0;    // With the statement's default styles, WS_CHILD and WS_VISIBLE.
    DWORD dwExStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // Dialog units.
};

// One dialog template.
struct RCDIALOG {
    int nId = 0;
    bool bExtended = false;  // DIALOGEX rather than DIALOG.
    DWORD dwStyle = 0;       // With WS_CAPTION when there is a caption, DS_SETFONT with a font.
    DWORD dwExStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // Dialog units; cx and cy are the client area's size.
    std::string szCaption;
    std::string szFontName;  // Empty when the template names no font.
    int nPointSize = 0;
    std::vector<RCCONTROL> controls;  // In the template's order, which is the tab order.
};

// One entry of a key table.
struct RCACCEL {
    BYTE fFlags = 0;  // FVIRTKEY, FNOINVERT, FSHIFT, FCONTROL, FALT.
    WORD wKey = 0;    // A virtual key with FVIRTKEY, else a character code.
    WORD wCommand = 0;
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
};

// Everything a script defines.
struct RCSCRIPT {
    WORD wLanguage = 0;  // The last LANGUAGE statement's language id; 0 when there is none.
    std::map<int, std::string> icons;  // Icon number -> the file the script names.
    std::map<int, RCDIALOG> dialogs;
    std::map<int, std::string> strings;
    std::map<int, std::vector<RCACCEL>> accelerators;
    bool bHasVersion = false;
    RCVERSION version;
};

// Gives the text of a file that the script #includes; FALSE when there is no such file.
using RCINCLUDEREADER = std::function<BOOL(const std::string& name, std::string* text)>;

// Reads `text`, a whole resource script. TRUE with `script` filled; FALSE with `error` set to
// "line N: what went wrong" when the script is not in the supported subset or refers to a name
// it does not define. The headers of the Windows SDK and MFC ("windows.h", "winres.h",
// "afxres.h") need not be readable: their names are known (res/windefs.h). Any other #include
// goes through `readInclude`, and may hold only #define lines with a number, comments and
// #pragma once.
BOOL ParseResourceScript(const std::string& text, const RCINCLUDEREADER& readInclude,
                         RCSCRIPT* script, std::string* error);
