// SPDX-License-Identifier: MIT
#include <cstring>

#include "platform/codepage.h"

namespace platform {

// UTF-8 text orders by code point when compared byte by byte, so no byte pairs up with the next.
BOOL IsAnsiLeadByte(BYTE) {
    return FALSE;
}

size_t CopyTextCut(char* buffer, size_t size, const char* text) {
    size_t length = strnlen(text, size - 1);
    if (text[length] != '\0') {
        // UTF-8 marks every byte after a character's first as 10xxxxxx, so the cut can back up
        // from the limit to the first byte of the character it would split.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return length;
}

}  // namespace platform
