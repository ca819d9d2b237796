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

size_t CopyTextShown(char* buffer, size_t size, const char* text) {
    const size_t limit = size - 1;
    size_t length = 0;
    size_t at = 0;
    while (text[at] != '\0') {
        const BYTE byte = static_cast<BYTE>(text[at]);
        const BYTE next = static_cast<BYTE>(text[at + 1]);
        // A second byte lies in 0x40-0x7E or 0x80-0xFC: a lead byte before anything else is a
        // byte of its own, and the byte after it is read by itself, so that no control hides
        // behind a lone lead byte.
        if (IsTextLeadByte(byte) && next >= 0x40 && next <= 0xFC && next != 0x7F) {
            if (length + 2 > limit) {
                break;
            }
            buffer[length++] = static_cast<char>(byte);
            buffer[length++] = static_cast<char>(next);
            at += 2;
            continue;
        }
        if (length + 1 > limit) {
            break;
        }
        // Code page 932 maps 0x80 to the C1 control U+0080.
        const bool steers = byte < 0x20 || byte == 0x7F || byte == 0x80;
        buffer[length++] = steers ? '?' : static_cast<char>(byte);
        ++at;
    }
    buffer[length] = '\0';
    return length;
}

}  // namespace platform
