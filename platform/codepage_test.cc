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

}  // namespace
