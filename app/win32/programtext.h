// SPDX-License-Identifier: MIT
// The program's narrow text at the Windows program's window boundary. The program keeps its
// text in code page 932, the Japanese one it was made for (its string literals are compiled
// into it, cmake/Windows.cmake), whatever the system's ANSI code page is. The system's ANSI
// functions would read that text in the user's code page, which on any other system than a
// Japanese one garbles it; so the window hands the controls wide text, converted here, and
// takes their text back the same way. On a Japanese system the conversion is the one the ANSI
// functions would make, so nothing changes there.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include "platform/types.h"  // The sockets header, then windows.h.

#include <string>

// The code page of the program's narrow text.
constexpr UINT kProgramCodePage = 932;

// `text` (NUL-terminated, code page 932) as UTF-16; a byte that is no character of the code
// page becomes the code page's default character.
std::wstring WideFromProgramText(const char* text);

// `length` UTF-16 units from `text` (or up to its NUL for -1) in code page 932; a character
// that the code page lacks becomes '?', the code page's default character, never a look-alike.
std::string ProgramTextFromWide(const wchar_t* text, int length = -1);

// `length` UTF-16 units from `text` (or up to its NUL for -1) in the system's ANSI code page,
// for readers of ANSI text outside the program, such as CF_TEXT on the clipboard.
std::string AnsiTextFromWide(const wchar_t* text, int length = -1);
