#include <cstring>

#include "platform/codepage.h"

namespace platform {

BOOL IsAnsiLeadByte(BYTE byte) {
    return IsDBCSLeadByte(byte);
}

size_t CopyTextCut(char* buffer, size_t size, const char* text) {
    // A double-byte character's second byte can have any value from 0x40 up, lead-byte values
    // included, so a byte alone does not tell where a character starts: the characters are
    // counted from the start of the text. A lead byte just before the end stands alone.
    const size_t limit = size - 1;
    size_t length = 0;
    while (text[length] != '\0') {
        const size_t width =
            IsDBCSLeadByte(static_cast<BYTE>(text[length])) && text[length + 1] != '\0' ? 2 : 1;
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
