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

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character at `text` (1 to 4), with its code point; 0 for a
// byte that starts none: a continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF or a character cut short.
size_t DecodeCharacter(const unsigned char* text, char32_t* code) {
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        *code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        *code = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        *code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Only the second byte has a narrower range; a NUL ends the text and is no continuation.
    if (text[1] < low || text[1] > high) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(text[i])) {
            return 0;
        }
        *code = (*code << 6) | (text[i] & 0x3F);
    }
    return length;
}

bool SteersTheText(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
           code == 0x200F || (code >= 0x2028 && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER.

}  // namespace

size_t CopyTextShown(char* buffer, size_t size, const char* text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const size_t limit = size - 1;
    size_t length = 0;
    while (*in != '\0') {
        char32_t code = 0;
        const size_t width = DecodeCharacter(in, &code);
        const char* piece = reinterpret_cast<const char*>(in);
        size_t pieceSize = width == 0 ? 1 : width;
        if (width != 0 && SteersTheText(code)) {
            piece = kReplacement;
            pieceSize = sizeof(kReplacement) - 1;
        }
        if (length + pieceSize > limit) {
            break;
        }
        std::memcpy(buffer + length, piece, pieceSize);
        length += pieceSize;
        in += width == 0 ? 1 : width;
    }
    buffer[length] = '\0';
    return length;
}

}  // namespace platform
