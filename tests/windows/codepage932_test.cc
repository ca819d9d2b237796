// The Windows build stores its narrow texts in code page 932, the ANSI code page of the system
// it was made for, because the list view and every other ANSI control read them that way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
// read as the Japanese title, and the process runs with that code page as its ANSI one.
TEST(CodePage932, ColumnTitlesAreCodePage932) {
    EXPECT_EQ(GetACP(), 932u);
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

}  // namespace
