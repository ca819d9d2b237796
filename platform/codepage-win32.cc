// SPDX-License-Identifier: MIT
#include <cstring>

#include "platform/codepage.h"

namespace platform {

namespace {

// The program's text is code page 932 whatever the system's own ANSI code page is (its literals
// are compiled in so, and the window converts at its boundary), so its characters are told
// apart by that code page's lead bytes, as on the Japanese system it was made for.
constexpr UINT kTextCodePage = 932;

BOOL IsTextLeadByte(BYTE byte) {
    return IsDBCSLeadByteEx(kTextCodePage, byte);
}

}  // namespace

BOOL IsAnsiLeadByte(BYTE byte) {
    return IsTextLeadByte(byte);
}

size_t CopyTextCut(char* buffer, size_t size, const char* text) {
    // A double-byte character's second byte can have any value from 0x40 up, lead-byte values
    // included, so a byte alone does not tell where a character starts: the characters are
    // counted from the start of the text. A lead byte just before the end stands alone.
    const size_t limit = size - 1;
    size_t length = 0;
    while (text[length] != '\0') {
        const size_t width =
            IsTextLeadByte(static_cast<BYTE>(text[length])) && text[length + 1] != '\0' ? 2 : 1;
        if (length + width > limit) {
            break;
        }
        length += width;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return length;
}

}  // namespace platform
