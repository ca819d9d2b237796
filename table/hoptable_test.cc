// SPDX-License-Identifier: MIT
// The column table and what reads it to fill a row: the cells' texts and the order in which a
// row goes into the table.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "table/hoptable.h"
#include "table/memtable.h"

namespace {

// The in-memory table, writing down every insertion and cell write made through CHopTable.
class CRecordingTable final : public CHopTable {
public:
    int InsertColumn(int column, const char* title, int format, int width) override {
        return m_table.InsertColumn(column, title, format, width);
    }
    int InsertItem(int item, const char* text, int image) override {
        m_calls.push_back("insert " + std::to_string(item) + " '" + text + "' image " +
                          std::to_string(image));
        return m_table.InsertItem(item, text, image);
    }
    BOOL SetItemText(int item, int subItem, const char* text) override {
        m_calls.push_back("set " + std::to_string(item) + "/" + std::to_string(subItem) + " '" +
                          text + "'");
        return m_table.SetItemText(item, subItem, text);
    }
    std::string GetItemText(int item, int subItem) const override {
        return m_table.GetItemText(item, subItem);
    }
    BOOL GetItemAttributes(int item, UINT stateMask, int* image, LPARAM* data,
                           UINT* state) const override {
        return m_table.GetItemAttributes(item, stateMask, image, data, state);
    }
    BOOL SetItemAttributes(int item, UINT stateMask, int image, LPARAM data, UINT state) override {
        m_calls.push_back("attributes " + std::to_string(item));
        return m_table.SetItemAttributes(item, stateMask, image, data, state);
    }
    int GetItemCount() const override { return m_table.GetItemCount(); }
    int GetColumnCount() const override { return m_table.GetColumnCount(); }
    BOOL DeleteAllItems() override { return m_table.DeleteAllItems(); }

    CMemHopTable m_table;
    std::vector<std::string> m_calls;
};

HOPROW Row(DWORD hop, DWORD min, DWORD avg, DWORD max, const char* name, const char* address) {
    HOPROW row;
    std::memset(&row, 0, sizeof row);
    row.dwHop = hop;
    row.dwMin = min;
    row.dwAvg = avg;
    row.dwMax = max;
    std::strcpy(row.szHostName, name);
    std::strcpy(row.szAddress, address);
    return row;
}

// A row goes in at the top with its first cell's text and image index 0, and nothing else;
// then its other cells are set left to right, at the index the insertion gave, so that a row
// added after a sort still lands on top whole.
TEST(InsertHopRowTest, InsertsTheFirstCellThenSetsTheOthersInOrder) {
    CRecordingTable table;
    SetupHopColumns(table);
    table.m_table.AppendRow({"1"});
    InsertHopRow(table, Row(12, 0, 17, 4294967295u, "router.example", "192.0.2.254"));

    std::vector<std::string> expected = {"insert 0 '12' image 0"};
    const char* cells[] = {"12", "0", "17", "4294967295", "router.example", "192.0.2.254"};
    for (int column = 1; column < kHopColumnCount; ++column) {
        const std::string text = column < static_cast<int>(std::size(cells)) ? cells[column] : "";
        expected.push_back("set 0/" + std::to_string(column) + " '" + text + "'");
    }
    EXPECT_EQ(table.m_calls, expected);
    EXPECT_EQ(table.m_table.RowCells(1)[0], "1");
}

TEST(FormatHopCellTest, ShowsEachColumnsFieldAndNothingForOtherColumns) {
    const HOPROW row = Row(3, 4, 5, 6, "a.example", "10.0.0.1");
    char text[256];
    for (int column : {-1, kHopColumnCount, kHopColumnCount + 100}) {
        std::strcpy(text, "old");
        EXPECT_FALSE(FormatHopCell(row, column, text, sizeof text)) << column;
        EXPECT_STREQ(text, "") << column;
    }
    // A text field without its NUL ends at its own end, and a text is cut to the room there is.
    HOPROW full = row;
    for (const HOPCOLUMN& c : kHopColumns) {
        if (c.pszText != nullptr) {
            std::memset(full.*c.pszText, 'x', sizeof(full.*c.pszText));
        }
    }
    for (int column = 0; column < kHopColumnCount; ++column) {
        if (kHopColumns[column].pszText == nullptr) {
            continue;
        }
        char wide[300];
        ASSERT_TRUE(FormatHopCell(full, column, wide, sizeof wide)) << column;
        EXPECT_EQ(std::string(wide), std::string(256, 'x')) << column;
        char small[5];
        ASSERT_TRUE(FormatHopCell(full, column, small, sizeof small)) << column;
        EXPECT_EQ(std::string(small), std::string(4, 'x')) << column;
    }
}

}  // namespace
