// SPDX-License-Identifier: MIT
// An in-memory hop table for tests and benchmarks: the table operations of CHopTable kept in
// plain vectors, with counters of the calls made through the interface, so that a test can see
// how often a sort read a key or exchanged rows.
//
// It behaves as the list controls do where the hop table relies on it: a row always has one
// cell per column (and at least its first cell), an inserted row has no state and item data 0,
// and an operation on a row or cell that does not exist fails (reads give the empty text).
//
// Thread-safety: none; use it from one thread.
#pragma once

#include <string>
#include <vector>

#include "table/hopreporter.h"

class CMemHopTable final : public CHopTable {
public:
    struct Column {
        std::string title;
        int format;
        int width;
    };

    // How often each operation was called through CHopTable since the last ResetCounters.
    struct Counters {
        int textReads = 0;        // GetItemText
        int textWrites = 0;       // SetItemText
        int attributeReads = 0;   // GetItemAttributes
        int attributeWrites = 0;  // SetItemAttributes
        int columnCounts = 0;     // GetColumnCount
    };

    int InsertColumn(int column, const char* title, int format, int width) override;
    int InsertItem(int item, const char* text, int image) override;
    BOOL SetItemText(int item, int subItem, const char* text) override;
    std::string GetItemText(int item, int subItem) const override;
    BOOL GetItemAttributes(int item, UINT stateMask, int* image, LPARAM* data,
                           UINT* state) const override;
    BOOL SetItemAttributes(int item, UINT stateMask, int image, LPARAM data, UINT state) override;
    int GetItemCount() const override;
    int GetColumnCount() const override;
    BOOL DeleteAllItems() override;

    // Appends a row with the given cell texts (cells past the column count are dropped), image
    // index 0, item data `data` and state `state`. Not counted.
    void AppendRow(const std::vector<std::string>& cells, LPARAM data = 0, UINT state = 0);

    // Direct views of the contents, not counted. REQUIRES: `item` is an existing row.
    const std::vector<std::string>& RowCells(int item) const;
    // The texts of column `column` in every row, top to bottom. REQUIRES: `column` exists.
    std::vector<std::string> ColumnCells(int column) const;
    int RowImage(int item) const;
    LPARAM RowData(int item) const;
    UINT RowState(int item) const;

    const std::vector<Column>& Columns() const { return m_columns; }

    const Counters& GetCounters() const { return m_counters; }
    void ResetCounters() { m_counters = Counters(); }
    // A row exchange sets the attributes of both its rows and nothing else does during a sort,
    // so this is the number of exchanges a sort made.
    int SwapCount() const { return m_counters.attributeWrites / 2; }

private:
    struct Row {
        std::vector<std::string> cells;
        int image = 0;
        LPARAM data = 0;
        UINT state = 0;
    };

    BOOL HasCell(int item, int subItem) const;
    size_t CellsPerRow() const { return m_columns.empty() ? 1 : m_columns.size(); }

    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    // The counters change in const reads too: they record calls, not contents.
    mutable Counters m_counters;
};

// The main window as the reporter sees it, over an in-memory table: every row is kept as it
// came and goes into the table the way the window's AddRow runs InsertHopRow.
//
// Thread-safety: none; the rows come from whichever thread the reporter delivers them on, one at
// a time, and a test reads them once the trace and its rows are done.
class CMemHopWindow final : public CHopWindow {
public:
    CMemHopWindow() { SetupHopColumns(m_table); }
    void AddRow(HOPROW row) override {
        m_rows.push_back(row);
        InsertHopRow(m_table, row);
    }

    CMemHopTable m_table;
    std::vector<HOPROW> m_rows;
};
