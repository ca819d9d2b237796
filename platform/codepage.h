// What the hop table needs to know about the system's multibyte text.
//
// The program's text is in the system's ANSI code page. Where that code page is double-byte (the
// Japanese code page of the Windows build), a lead byte and the byte after it form one
// character; the Linux build keeps its text in UTF-8, which compares correctly byte by byte and
// therefore has no lead bytes in this sense.
#pragma once

#include "platform/types.h"

namespace platform {

// TRUE when `byte` opens a double-byte character in the system's ANSI code page. Always FALSE
// where the code page is single-byte or UTF-8. Safe to call from any thread.
BOOL IsAnsiLeadByte(BYTE byte);

}  // namespace platform
