// SPDX-License-Identifier: MIT
// The reader of the build tool: reads a Windows resource script (.rc) in the subset that
// res/lumivane.rc uses, so that the Linux program gets the same templates, strings, icon, key
// table and version record that the Windows resource compiler builds from the same file. It
// reads in steps, a file each: comments (rccomments.h), the preprocessor and its tokens
// (rcpreprocessor.h, rctokens.h), then the statements, each parsed (rcicon.h, rcdialog.h, ...)
// on the parser's core (rcparser.h).
//
// The subset: #include of headers of #define lines, #pragma code_page(65001), LANGUAGE, ICON,
// DIALOGEX templates with STYLE, EXSTYLE, CAPTION and FONT and the control statements LTEXT,
// PUSHBUTTON, DEFPUSHBUTTON, EDITTEXT, ICON and CONTROL, STRINGTABLE, ACCELERATORS of virtual
// keys, and VERSIONINFO. Numbers are decimal or hexadecimal (0x) with an optional L or U suffix,
// or names; a style joins them with |, in 32 bits. Strings know the escapes \0, \n, \t, \\ and
// \" and a doubled quote. Anything else, also what the resource compiler would accept, is
// refused with the file and line of the fault rather than guessed at.
//
// Thread-safety: the function keeps no state of its own; any thread may call it.
#pragma once

#include <string>

#include "platform/types.h"
#include "res/rcc/rcfiles.h"
#include "res/rcscript.h"

// Reads `text`, the whole script that `path` names. TRUE with `script` filled; FALSE with
// `error` set to "FILE:LINE: what went wrong" when the script is not in the subset or refers to
// a name or file it does not define, and `script` untouched. The headers of the Windows SDK and
// MFC ("windows.h", "winres.h", "winresrc.h", "afxres.h") are not read: the names they give are
// known (res/windefs.h). Every other #include goes through `readFile`, and may hold only
// comments and #define lines that give a name a number or a string.
BOOL ParseResourceScript(const std::string& path, const std::string& text,
                         const RCFILEREADER& readFile, RCSCRIPT* script, std::string* error);
