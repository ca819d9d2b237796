// SPDX-License-Identifier: MIT
// Sorting the hop table in place, against the in-memory table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "table/hopsort.h"
#include "table/memtable.h"

namespace {

// The one column that sorts by text, and the address, a text that sorts by number.
constexpr int kHostNameColumn = HopColumnShowing(&HOPROW::szHostName);
constexpr int kAddressColumn = HopColumnShowing(&HOPROW::szAddress);
constexpr int kLastColumn = kHopColumnCount - 1;

// A hop table whose rows have `texts` in `column` and their row number as item data, so that a
// test can tell which row went where.
CMemHopTable TableWithColumn(int column, const std::vector<std::string>& texts) {
    CMemHopTable table;
    SetupHopColumns(table);
    LPARAM id = 0;
    for (const std::string& text : texts) {
        std::vector<std::string> cells(kHopColumnCount);
        cells[static_cast<size_t>(column)] = text;
        table.AppendRow(cells, id++);
    }
    table.ResetCounters();
    return table;
}

BOOL Sort(CHopTable& table, int column, BOOL ascending, int low = 0, int high = -1) {
    return SortByColumn(table, column, ascending, low, high);
}

TEST(HopSortTest, FalseResultsChangeNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        int column;
        int low;
        int high;
    };
    const std::vector<std::string> three = {"3", "1", "2"};
    const Case cases[] = {
        {"empty table", {}, 0, 0, -1},
        {"single row", {"5"}, 0, 0, -1},
        {"single row by text", {"b"}, kHostNameColumn, 0, -1},
        {"column past the last", three, kHopColumnCount, 0, -1},
        {"column far past the last", three, 100, 0, -1},
        {"range of one row", three, 0, 1, 1},
        {"range upside down", three, 0, 2, 0},
    };
    for (const Case& c : cases) {
        for (BOOL ascending : {TRUE, FALSE}) {
            for (bool byText : {false, true}) {
                CMemHopTable table = TableWithColumn(std::min(c.column, kLastColumn), c.texts);
                const int column = c.column;
                const BOOL sorted = byText ? SortByText(table, column, ascending, c.low, c.high)
                                           : SortByNumber(table, column, ascending, c.low, c.high);
                EXPECT_FALSE(sorted) << c.what;
                EXPECT_EQ(table.GetCounters().textWrites, 0) << c.what;
                EXPECT_EQ(table.GetCounters().attributeWrites, 0) << c.what;
                EXPECT_EQ(table.ColumnCells(std::min(column, kLastColumn)), c.texts) << c.what;
            }
        }
    }
}

TEST(HopSortTest, RowsAlreadyInOrderNeverMove) {
    struct Case {
        int column;
        BOOL ascending;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {0, TRUE, {"1", "2", "3", "4", "5", "6", "7"}},
        {0, FALSE, {"30", "12", "9", "2"}},
        {1, TRUE, {"1", "2", "2", "2", "3"}},
        {2, FALSE, {"8", "8", "5", "5", "5", "1"}},
        {3, TRUE, {"7", "7", "7", "7", "7"}},
        {3, FALSE, {"7", "7", "7", "7", "7"}},
        // Texts that differ but read as the same number are equal keys.
        {kAddressColumn, TRUE, {"10.0.0.9", "10.0.0.1", "10.200.3.4", "192.168.0.1", "192.0.2.1"}},
        {kHostNameColumn, TRUE, {"", "", "a", "a", "b"}},
        {kHostNameColumn, FALSE, {"b", "a", "a", "", ""}},
    };
    for (const Case& c : cases) {
        CMemHopTable table = TableWithColumn(c.column, c.texts);
        EXPECT_TRUE(Sort(table, c.column, c.ascending));
        EXPECT_EQ(table.SwapCount(), 0) << "column " << c.column;
        EXPECT_EQ(table.GetCounters().textWrites, 0) << "column " << c.column;
        EXPECT_EQ(table.ColumnCells(c.column), c.texts);
    }
}

TEST(HopSortTest, OrdersEachColumnByItsKey) {
    struct Case {
        const char* what;
        int column;
        BOOL ascending;
        std::vector<std::string> texts;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"9 before 10", 0, TRUE, {"10", "9", "100", "1"}, {"1", "9", "10", "100"}},
        {"numbers descending", 1, FALSE, {"10", "9", "100", "1"}, {"100", "10", "9", "1"}},
        {"with separators", 2, TRUE, {"1,000", "999", "20"}, {"20", "999", "1,000"}},
        {"empty as 0", 3, TRUE, {"5", "", "1"}, {"", "1", "5"}},
        {"names ascending, empty first, by code value",
         kHostNameColumn,
         TRUE,
         {"b.example", "", "a.example", "A.example", "9.example"},
         {"", "9.example", "A.example", "a.example", "b.example"}},
        {"names descending, empty last",
         kHostNameColumn,
         FALSE,
         {"b.example", "", "a.example", "A.example", "9.example"},
         {"b.example", "a.example", "A.example", "9.example", ""}},
        // By text "b10" comes first; by number both would be 0 and keep their places.
        {"names by text", kHostNameColumn, TRUE, {"b9", "b10"}, {"b10", "b9"}},
        // By number 9 comes first; by text "10..." would.
        {"address by first octet",
         kAddressColumn,
         TRUE,
         {"192.168.0.1", "10.0.0.1", "9.9.9.9", "172.16.0.1"},
         {"9.9.9.9", "10.0.0.1", "172.16.0.1", "192.168.0.1"}},
    };
    for (const Case& c : cases) {
        CMemHopTable table = TableWithColumn(c.column, c.texts);
        EXPECT_TRUE(Sort(table, c.column, c.ascending)) << c.what;
        EXPECT_EQ(table.ColumnCells(c.column), c.expected) << c.what;
    }
}

TEST(HopSortTest, RowsMoveWholeWithSelectionAndFocus) {
    CMemHopTable table;
    SetupHopColumns(table);
    // Hop numbers 3, 1, 2 in rows 0, 1, 2, each cell naming its row, each row marked apart.
    const UINT states[] = {LVIS_SELECTED | LVIS_FOCUSED, 0x0300u | LVIS_CUT,
                           0x2000u | LVIS_SELECTED | LVIS_DROPHILITED};
    const char* hops[] = {"3", "1", "2"};
    for (int row = 0; row < 3; ++row) {
        std::vector<std::string> cells = {hops[row]};
        for (int column = 1; column < kHopColumnCount; ++column) {
            cells.push_back(std::string(hops[row]) + "/" + std::to_string(column));
        }
        table.AppendRow(cells, 100 + row, states[row]);
        table.SetItemAttributes(row, 0xFFFFFFFFu, 10 + row, 100 + row, states[row]);
    }
    // A mark outside 0xFF0F belongs to the place in the list, not to the row's contents.
    table.SetItemAttributes(0, 0x0010u, 10, 100, 0x0010u);

    ASSERT_TRUE(SortByNumber(table, 0, TRUE, 0, -1));

    const int origin[] = {1, 2, 0};  // The row that ends up at each place.
    for (int item = 0; item < 3; ++item) {
        const int from = origin[item];
        SCOPED_TRACE(item);
        EXPECT_EQ(table.RowCells(item)[0], hops[from]);
        EXPECT_EQ(table.RowCells(item)[kLastColumn],
                  std::string(hops[from]) + "/" + std::to_string(kLastColumn));
        EXPECT_EQ(table.RowData(item), 100 + from);
        EXPECT_EQ(table.RowImage(item), 10 + from);
        EXPECT_EQ(table.RowState(item) & 0xFF0Fu, states[from]);
        EXPECT_EQ(table.RowState(item) & 0x00F0u, item == 0 ? 0x0010u : 0u);
    }
}

TEST(HopSortTest, EqualKeysAreExchangedOnlyWithOtherKeys) {
    // The first 5 and the last 1 trade places; after that the two 1s and the two 5s meet only
    // each other, and equal keys are never exchanged, so one exchange is all the sort makes.
    CMemHopTable table = TableWithColumn(0, {"5", "1", "5", "1"});
    ASSERT_TRUE(SortByNumber(table, 0, TRUE, 0, -1));
    EXPECT_EQ(table.ColumnCells(0), (std::vector<std::string>{"1", "1", "5", "5"}));
    EXPECT_EQ(table.SwapCount(), 1);
}

TEST(HopSortTest, LeavesEqualKeysWhereTheMiddlePivotQuicksortPutsThem) {
    // Equal keys keep no meaningful order, but the order they are left in is that of the one
    // quicksort with its middle pivot, traced here by hand; a first-row pivot would give 4 1 0 3
    // 2 with 2 exchanges, respectively 4 2 0 3 1 5 with 3.
    struct Case {
        BOOL ascending;
        std::vector<std::string> texts;
        std::vector<LPARAM> ids;
        int swaps;
    };
    const Case cases[] = {
        {TRUE, {"2", "2", "3", "2", "1"}, {4, 0, 1, 3, 2}, 3},
        {FALSE, {"1", "1", "2", "1", "3", "1"}, {4, 2, 1, 3, 0, 5}, 2},
    };
    for (const Case& c : cases) {
        CMemHopTable table = TableWithColumn(0, c.texts);
        ASSERT_TRUE(SortByNumber(table, 0, c.ascending, 0, -1));
        std::vector<LPARAM> ids;
        for (int item = 0; item < table.GetItemCount(); ++item) {
            ids.push_back(table.RowData(item));
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(table.SwapCount(), c.swaps);
    }
}

// The window's clicks, each followed by the column's texts top to bottom.
TEST(HopHeaderClickTest, SameColumnTogglesAnotherStartsAscending) {
    CMemHopTable table;
    SetupHopColumns(table);
    const char* rows[][6] = {
        {"1", "5", "20", "40", "b", "10.0.0.1"},
        {"2", "6", "3", "9", "a", "9.0.0.1"},
        {"3", "1", "10", "11", "", "172.16.0.1"},
    };
    for (const auto& row : rows) {
        table.AppendRow(std::vector<std::string>(std::begin(row), std::end(row)));
    }
    CHopSortState state;
    EXPECT_EQ(state.m_nSortColumn, -1);
    EXPECT_FALSE(state.m_bSortAscending);

    struct Step {
        int column;
        BOOL ascending;
        std::vector<std::string> texts;
    };
    const Step steps[] = {
        {2, TRUE, {"3", "10", "20"}},
        {2, FALSE, {"20", "10", "3"}},
        {0, TRUE, {"1", "2", "3"}},
        {4, TRUE, {"", "a", "b"}},
        {4, FALSE, {"b", "a", ""}},
        {4, TRUE, {"", "a", "b"}},
        {5, TRUE, {"9.0.0.1", "10.0.0.1", "172.16.0.1"}},
    };
    for (const Step& step : steps) {
        state.OnHeaderClick(table, step.column);
        EXPECT_EQ(state.m_nSortColumn, step.column);
        EXPECT_EQ(state.m_bSortAscending, step.ascending) << "column " << step.column;
        EXPECT_EQ(table.ColumnCells(step.column), step.texts) << "column " << step.column;
    }
}

TEST(HopHeaderClickTest, ClickWithoutRowsStillRecordsColumnAndDirection) {
    for (int rowsAtFirstClick : {0, 1}) {
        for (bool clickedElsewhere : {false, true}) {
            CMemHopTable table =
                TableWithColumn(1, std::vector<std::string>(rowsAtFirstClick, "4"));
            CHopSortState state;
            if (clickedElsewhere) {
                state.OnHeaderClick(table, 3);
            }
            state.OnHeaderClick(table, 1);
            EXPECT_EQ(state.m_nSortColumn, 1);
            EXPECT_TRUE(state.m_bSortAscending);
            EXPECT_EQ(table.GetCounters().textWrites, 0);

            // A new run clears the rows but not the sort state.
            ClearHopRows(table);
            for (const char* text : {"1", "7", "3"}) {
                table.AppendRow({"", text});
            }
            state.OnHeaderClick(table, 1);
            EXPECT_FALSE(state.m_bSortAscending);
            EXPECT_EQ(table.ColumnCells(1), (std::vector<std::string>{"7", "3", "1"}));
        }
    }
}

// Random tables, sorted by a random column and direction over a random range: the range ends up
// ordered by the key, holding the same rows, the rows outside it stay as they were, and sorting
// the range again moves nothing.
TEST(HopSortPropertyTest, SortsAnyTableByAnyColumn) {
    std::mt19937 random(20240611);
    auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // Few distinct values, so that equal keys are common.
    const std::vector<std::string> numbers = {
        "",   "0",   "1",  "2",   "9",     "10", "1,0", " 3",
        "-4", "+5x", "30", "100", "1,000", "-0", "abc", "99999999999999999999"};
    const std::vector<std::string> addresses = {"10.0.0.1",   "10.1.2.3",   "9.9.9.9",  "192.0.2.1",
                                                "192.0.2.77", "172.16.0.1", "127.0.0.1"};
    const std::vector<std::string> names = {"",          "a",         "A",   "b.example",
                                            "a.example", "9.example", "ab",  "\xC3\xA9t\xC3\xA9",
                                            "\x7F",      "z.example", "Zeta"};

    for (int round = 0; round < 3000; ++round) {
        CMemHopTable table;
        SetupHopColumns(table);
        const int rows = pick(31);
        for (int row = 0; row < rows; ++row) {
            // Each column gets the texts of its kind: names where it sorts by text, addresses
            // where a text sorts by number, numbers elsewhere.
            std::vector<std::string> cells;
            for (const HOPCOLUMN& c : kHopColumns) {
                const std::vector<std::string>& texts = c.nOrder == HOPORDER_TEXT ? names
                                                        : c.pszText != nullptr    ? addresses
                                                                                  : numbers;
                cells.push_back(texts[static_cast<size_t>(pick(static_cast<int>(texts.size())))]);
            }
            table.AppendRow(cells, row, pick(2) ? LVIS_SELECTED : 0u);
        }
        const int column = pick(kHopColumnCount);
        const BOOL ascending = pick(2);
        int low = 0;
        int high = -1;
        if (rows > 0 && pick(3) == 0) {
            low = pick(rows);
            high = low + pick(rows - low);
        }
        const int last = high == -1 ? rows - 1 : high;

        auto snapshot = [&table] {
            std::vector<std::tuple<std::vector<std::string>, LPARAM, UINT>> all;
            for (int item = 0; item < table.GetItemCount(); ++item) {
                all.emplace_back(table.RowCells(item), table.RowData(item), table.RowState(item));
            }
            return all;
        };
        const auto before = snapshot();

        const BOOL sorted = Sort(table, column, ascending, low, high);
        ASSERT_EQ(sorted, last > low) << "round " << round;

        auto after = snapshot();
        for (int item = 0; item < rows; ++item) {
            if (item < low || item > last) {
                ASSERT_EQ(after[static_cast<size_t>(item)], before[static_cast<size_t>(item)]);
            }
        }
        for (int item = low; item < last; ++item) {
            const std::string& a = table.RowCells(item)[static_cast<size_t>(column)];
            const std::string& b = table.RowCells(item + 1)[static_cast<size_t>(column)];
            const int order =
                kHopColumns[column].nOrder == HOPORDER_TEXT
                    ? CompareCellText(a.c_str(), b.c_str())
                    : (CellNumber(a) < CellNumber(b) ? -1
                                                     : (CellNumber(a) > CellNumber(b) ? 1 : 0));
            ASSERT_TRUE(ascending ? order <= 0 : order >= 0)
                << "round " << round << ", rows " << item << " and " << item + 1 << ": \"" << a
                << "\", \"" << b << '"';
        }
        auto sortedBefore = before;
        std::sort(sortedBefore.begin(), sortedBefore.end());
        std::sort(after.begin(), after.end());
        ASSERT_EQ(after, sortedBefore) << "round " << round;

        table.ResetCounters();
        Sort(table, column, ascending, low, high);
        ASSERT_EQ(table.SwapCount(), 0) << "round " << round;
    }
}

}  // namespace
