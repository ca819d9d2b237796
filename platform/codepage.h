// SPDX-License-Identifier: MIT
// What the program needs to know about the system's multibyte text.
//
// The program's text is in the ANSI code page of the system it was made for. Where that code page
// is double-byte (the Japanese code page 932 of the Windows build, which the Windows program
// keeps whatever the user's system has), a lead byte and the byte after it form one
// character, and that second byte may look like an ASCII character ('\' or 'A', say); the Linux
// build keeps its text in UTF-8, where a character is a lead byte and the continuation bytes
// after it, and which compares correctly byte by byte and therefore has no lead bytes in the
// double-byte sense.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace platform {

// TRUE when `byte` opens a double-byte character in the program's code page (932 on Windows).
// Always FALSE where the code page is single-byte or UTF-8.
BOOL IsAnsiLeadByte(BYTE byte);

// Copies the NUL-terminated `text` into `buffer`, which holds `size` bytes, and NUL-terminates
// it. Text longer than size - 1 bytes is cut to the longest start that fits and ends between
// two whole characters of the program's text (UTF-8 on Linux, code page 932 on Windows), so
// that a cut text never ends in half a character. Returns the number of bytes copied.
// REQUIRES: size >= 1; `buffer` and `text` do not overlap.
size_t CopyTextCut(char* buffer, size_t size, const char* text);

// Copies the NUL-terminated `text`, which came from outside the program (a reverse name), into
// `buffer` as CopyTextCut does, with each character that steers how text shows instead of
// showing itself replaced by one visible replacement character, so that no such character
// reaches a cell of the table or the copied rows: the C0 controls, DEL and the C1 controls, and
// the bidirectional marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), which would reorder the text around them, and the line
// and paragraph separators (U+2028, U+2029). On Linux the text is UTF-8 and the replacement
// U+FFFD; on Windows it is code page 932, whose only such characters are the controls (the
// C1 controls being the single byte 0x80 there), and the replacement '?'. Bytes that form no
// character of the code page are copied as they are. Returns the number of bytes written.
// REQUIRES: size >= 1; `buffer` and `text` do not overlap.
size_t CopyTextShown(char* buffer, size_t size, const char* text);

}  // namespace platform
