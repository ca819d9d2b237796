// SPDX-License-Identifier: MIT
// Cutting text to a buffer between whole characters of the system's text: UTF-8 on Linux, code
// page 932 on Windows (where the tests run with that as the ANSI code page). Narrow literals
// are stored in the build's own text encoding, so the first table holds for both.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct CutCase {
    const char* text;
    size_t limit;      // Bytes of room before the NUL: the buffer's size is limit + 1.
    const char* kept;  // What the buffer must hold.
};

void ExpectCuts(const CutCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const CutCase& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i << ", limit " << c.limit);
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(platform::CopyTextCut(buffer, c.limit + 1, c.text), std::strlen(c.kept));
        EXPECT_EQ(std::string(buffer), std::string(c.kept));
    }
}

// Given a limit inside a character, the cut keeps only the whole characters before it; given a
// limit at a boundary or beyond the end, the text up to there.
TEST(CodePage, CutsBetweenWholeCharacters) {
    const size_t a = 1, kanji = std::strlen("名");
    const CutCase cases[] = {
        {"a名前", a + 1, "a"},
        {"a名前", a + kanji, "a名"},
        {"a名前", a + kanji + 1, "a名"},
        {"名前", kanji + 1, "名"},
        {"ホスト名", 3 * std::strlen("ホ") + 1, "ホスト"},
        {"ホスト名", 63, "ホスト名"},
        {"", 0, ""},
        {"abc", 0, ""},
        {"abc", 2, "ab"},
    };
    ExpectCuts(cases, std::size(cases));
}

#ifdef _WIN32
// In code page 932 a character's second byte may be an ASCII letter or '\', and the half-width
// katakana are single bytes; the cut counts characters from the start.
TEST(CodePage, CutsCodePage932) {
    ASSERT_EQ(GetACP(), 932u) << "the Windows tests run with the Japanese code page";
    const CutCase cases[] = {
        // "アイ": the second byte 0x41 is 'A', and 0x43 no lead byte.
        {"\x83\x41\x83\x43", 3, "\x83\x41"},
        // "ソ表": both second bytes are '\'.
        {"\x83\x5C\x95\x5C", 3, "\x83\x5C"},
        // A lone lead byte at the end stands for itself.
        {"\x83\x5C\x83\x5C\x83", 5, "\x83\x5C\x83\x5C\x83"},
        // "ﾊﾞｰ": half-width katakana take one byte each.
        {"\xCA\xDE\xB0", 2, "\xCA\xDE"},
        // "実行": the second byte 0xC0 has a half-width katakana's value.
        {"\x8E\xC0\x8D\x73", 3, "\x8E\xC0"},
    };
    ExpectCuts(cases, std::size(cases));
    EXPECT_TRUE(platform::IsAnsiLeadByte(0x83));
    EXPECT_FALSE(platform::IsAnsiLeadByte('A'));
    EXPECT_FALSE(platform::IsAnsiLeadByte(0xCA));
}
#else
// In UTF-8 a character takes up to four bytes, and each byte after the first says so.
TEST(CodePage, CutsUtf8) {
    const CutCase cases[] = {
        {"a\xF0\x9F\x98\x80", 4, "a"},
        {"a\xF0\x9F\x98\x80", 5, "a\xF0\x9F\x98\x80"},
        {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
    };
    ExpectCuts(cases, std::size(cases));
    EXPECT_FALSE(platform::IsAnsiLeadByte(0xE3));
}
#endif

struct ShownCase {
    const char* name;
    const char* text;
    size_t limit;       // Bytes of room before the NUL.
    const char* shown;  // What the buffer must hold.
};

void ExpectShown(const ShownCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ShownCase& c = cases[i];
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_LT(c.limit, sizeof buffer);
        EXPECT_EQ(platform::CopyTextShown(buffer, c.limit + 1, c.text), std::strlen(c.shown))
            << c.name;
        EXPECT_EQ(std::string(buffer), std::string(c.shown)) << c.name;
    }
}

#ifdef _WIN32
// The characters of the text as the window shows them: code page 932 made wide.
std::wstring Wide(const char* text) {
    const int length = MultiByteToWideChar(932, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(932, 0, text, -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

// In code page 932 the only characters that steer the text are the controls: C0, DEL and the
// single byte 0x80, which the code page makes U+0080. Each becomes '?', one for one; double-byte
// characters, whatever their second byte looks like, stay as they are, and a control after a
// lone lead byte is found all the same. Made wide as the window makes it, what is shown holds
// no control at all.
TEST(CodePage, ShownTextHasNoControlsInCodePage932) {
    const ShownCase cases[] = {
        {"a plain name", "r1.lumivane.test", 63, "r1.lumivane.test"},
        {"escape", "a\x1b[31mb", 63, "a?[31mb"},
        {"bell",
         "\x07"
         "bell",
         63, "?bell"},
        {"every C0 control at the ends", "\x01x\x1F", 63, "?x?"},
        {"DEL", "x\x7Fy", 63, "x?y"},
        {"0x80, the C1 control U+0080", "x\x80y", 63, "x?y"},
        {"second bytes 'A' and '\\'", "\x83\x41\x83\x5C", 63, "\x83\x41\x83\x5C"},
        {"a lone lead byte before BEL", "\x83\x07x", 63, "\x83?x"},
        {"a lone lead byte before DEL", "\x83\x7F", 63, "\x83?"},
        {"half-width katakana", "\xCA\xDE\xB0", 63, "\xCA\xDE\xB0"},
        {"U+202E's UTF-8 bytes: a kanji and a katakana here",
         "\xE2\x80\xAE"
         "evil",
         63,
         "\xE2\x80\xAE"
         "evil"},
        {"cut before a double-byte character", "ab\x83\x41", 3, "ab"},
        {"cut at a replaced control", "ab\x1b", 2, "ab"},
    };
    ExpectShown(cases, std::size(cases));
    for (const ShownCase& c : cases) {
        char buffer[64];
        platform::CopyTextShown(buffer, sizeof buffer, c.text);
        for (wchar_t w : Wide(buffer)) {
            EXPECT_FALSE(w < 0x20 || (w >= 0x7F && w <= 0x9F))
                << c.name << ": U+" << std::hex << static_cast<unsigned>(w);
        }
    }
}
#else
#define REPLACED "\xEF\xBF\xBD"  // U+FFFD in UTF-8.

// In UTF-8 each control (C0, DEL, C1) and each bidirectional mark, embedding, override and
// isolate, and the line and paragraph separators, become one U+FFFD each; every other
// character stays, and so do bytes that form no character, which are no control either.
TEST(CodePage, ShownTextHasNoControlsOrBidiInUtf8) {
    const ShownCase cases[] = {
        {"a plain name", "r1.lumivane.test", 63, "r1.lumivane.test"},
        {"escape", "a\x1b[31mb", 63, "a" REPLACED "[31mb"},
        {"bell",
         "\x07"
         "bell",
         63, REPLACED "bell"},
        {"tab and newline", "a\tb\nc", 63, "a" REPLACED "b" REPLACED "c"},
        {"DEL", "x\x7Fy", 63, "x" REPLACED "y"},
        {"C1 CSI and NEL", "\xC2\x9B\xC2\x85", 63, REPLACED REPLACED},
        {"right-to-left override",
         "\xE2\x80\xAE"
         "lave",
         63, REPLACED "lave"},
        {"embeddings and pop", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", 63,
         REPLACED REPLACED REPLACED REPLACED},
        {"isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", 63,
         REPLACED REPLACED REPLACED REPLACED},
        {"marks LRM, RLM, ALM", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", 63, REPLACED REPLACED REPLACED},
        {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", 63, REPLACED REPLACED},
        {"neighbours that stay: NBSP, hyphen, narrow NBSP, U+2065",
         "\xC2\xA0\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5", 63,
         "\xC2\xA0\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5"},
        {"letters of other scripts", "caf\xC3\xA9-\xE5\x90\x8D-\xF0\x9F\x98\x80", 63,
         "caf\xC3\xA9-\xE5\x90\x8D-\xF0\x9F\x98\x80"},
        {"an overlong ESC is no character", "\xC0\x9B", 63, "\xC0\x9B"},
        {"a surrogate is no character", "\xED\xA0\x80", 63, "\xED\xA0\x80"},
        {"a character cut short", "a\xE2\x80", 63, "a\xE2\x80"},
        {"bytes no character starts with", "\xFF\x80", 63, "\xFF\x80"},
        {"cut before a replacement that does not fit", "ab\x1b", 4, "ab"},
        {"cut after a replacement that fits", "ab\x1b", 5, "ab" REPLACED},
        {"cut before a whole character", "a\xE5\x90\x8D", 3, "a"},
    };
    ExpectShown(cases, std::size(cases));
}
#endif

}  // namespace
