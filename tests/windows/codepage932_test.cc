// SPDX-License-Identifier: MIT
// The Windows build stores its narrow texts in code page 932, the ANSI code page of the system
// it was made for, and keeps them so on a system of any other code page: the window converts
// them to wide text at its boundary, and the characters of its text are told apart by code page
// 932's lead bytes. The suite runs under the Japanese locale (code page 932) and under the
// English one (code page 1252, LUMIVANE_WINE_LOCALE=en_US).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "table/hoptable.h"
#include "table/memtable.h"

namespace {

std::wstring FromCodePage932(const std::string& text) {
    const int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

// Given the hop table's six columns, each title reaches the table as code page 932 bytes that
// read as the Japanese title, whatever the process's ANSI code page is.
TEST(CodePage932, ColumnTitlesAreCodePage932) {
    const char* locale = std::getenv("LUMIVANE_WINE_LOCALE");
    EXPECT_EQ(GetACP(), locale != nullptr && std::string(locale) == "en_US" ? 1252u : 932u);
    CMemHopTable table;
    SetupHopColumns(table);
    const wchar_t* const titles[] = {L"番号", L"最低",     L"平均",
                                     L"最高", L"ホスト名", L"IPアドレス"};
    ASSERT_EQ(table.GetColumnCount(), kHopColumnCount);
    for (int column = 0; column < static_cast<int>(std::size(titles)); ++column) {
        const std::string title = table.Columns()[static_cast<size_t>(column)].title;
        EXPECT_EQ(FromCodePage932(title), titles[column]) << column;
        EXPECT_EQ(title.size(), 2 * wcslen(titles[column]) - (column == 5 ? 2 : 0)) << column;
    }
    // A double-byte character, not UTF-8's three bytes: "番" is 0x94 0xD4.
    EXPECT_EQ(std::string("番"), std::string("\x94\xD4"));
}

// Given code page 932 text, its characters are told apart by that code page's lead bytes on
// every system: "ソ表" (both second bytes '\\') is cut between its two characters, never inside
// one, and a half-width katakana is one byte.
TEST(CodePage932, CharactersAreCodePage932sOnAnySystem) {
    EXPECT_TRUE(platform::IsAnsiLeadByte(0x83));
    EXPECT_FALSE(platform::IsAnsiLeadByte(0xCA));
    char buffer[4];
    EXPECT_EQ(platform::CopyTextCut(buffer, sizeof buffer, "\x83\x5C\x95\x5C"), 2u);
    EXPECT_EQ(std::string(buffer), "\x83\x5C");
    EXPECT_EQ(platform::CopyTextCut(buffer, 3, "\xCA\xDE\xB0"), 2u);
}

}  // namespace
