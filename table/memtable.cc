// SPDX-License-Identifier: MIT
#include "table/memtable.h"

#include <algorithm>
#include <cstddef>

// A position past the last column is clamped to the end, and the index returned is the one really
// used: column 9 on a table of two columns returns 2.
int CMemHopTable::InsertColumn(int column, const char* title, int format, int width) {
    if (column < 0 || title == nullptr) {
        return -1;
    }
    const size_t at = std::min(static_cast<size_t>(column), m_columns.size());
    // Read before the insertion below, after which m_columns is never empty.
    const bool hadColumns = !m_columns.empty();
    m_columns.insert(m_columns.begin() + static_cast<std::ptrdiff_t>(at),
                     Column{title, format, width});
    // Before the first column a row already has its first cell, which the first column takes.
    if (hadColumns) {
        // Each row gets an empty cell at the new column's position, so the texts to its right move
        // along with their columns and every row stays CellsPerRow() long.
        for (Row& row : m_rows) {
            row.cells.insert(row.cells.begin() + static_cast<std::ptrdiff_t>(at), std::string());
        }
    }
    return static_cast<int>(at);
}

int CMemHopTable::InsertItem(int item, const char* text, int image) {
    if (item < 0 || text == nullptr) {
        return -1;
    }
    // Clamped like a column's position: item 7 in a table of three rows goes in at 3. Callers
    // write the other cells at the returned index, as InsertHopRow does.
    const size_t at = std::min(static_cast<size_t>(item), m_rows.size());
    Row row;
    // CellsPerRow() is at least 1, so cell 0 exists even before the first column.
    row.cells.resize(CellsPerRow());
    row.cells[0] = text;
    row.image = image;
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    return static_cast<int>(at);
}

BOOL CMemHopTable::SetItemText(int item, int subItem, const char* text) {
    // Counted before the check, so a write that fails counts too.
    ++m_counters.textWrites;
    if (!HasCell(item, subItem) || text == nullptr) {
        return FALSE;
    }
    m_rows[static_cast<size_t>(item)].cells[static_cast<size_t>(subItem)] = text;
    return TRUE;
}

std::string CMemHopTable::GetItemText(int item, int subItem) const {
    ++m_counters.textReads;
    if (!HasCell(item, subItem)) {
        return std::string();
    }
    return m_rows[static_cast<size_t>(item)].cells[static_cast<size_t>(subItem)];
}

BOOL CMemHopTable::GetItemAttributes(int item, UINT stateMask, int* image, LPARAM* data,
                                     UINT* state) const {
    ++m_counters.attributeReads;
    // Every row has a cell 0, so this tests only that the row exists.
    if (!HasCell(item, 0)) {
        return FALSE;
    }
    const Row& row = m_rows[static_cast<size_t>(item)];
    if (image != nullptr) {
        *image = row.image;
    }
    if (data != nullptr) {
        *data = row.data;
    }
    if (state != nullptr) {
        *state = row.state & stateMask;
    }
    return TRUE;
}

BOOL CMemHopTable::SetItemAttributes(int item, UINT stateMask, int image, LPARAM data, UINT state) {
    ++m_counters.attributeWrites;
    if (!HasCell(item, 0)) {
        return FALSE;
    }
    Row& row = m_rows[static_cast<size_t>(item)];
    row.image = image;
    row.data = data;
    // Bits outside the mask come from the old state, those inside from the new: old 3, mask 2 and
    // new 0 give 1.
    row.state = (row.state & ~stateMask) | (state & stateMask);
    return TRUE;
}

int CMemHopTable::GetItemCount() const {
    return static_cast<int>(m_rows.size());
}

int CMemHopTable::GetColumnCount() const {
    ++m_counters.columnCounts;
    return static_cast<int>(m_columns.size());
}

BOOL CMemHopTable::DeleteAllItems() {
    // The columns and the counters stay as they are.
    m_rows.clear();
    return TRUE;
}

void CMemHopTable::AppendRow(const std::vector<std::string>& cells, LPARAM data, UINT state) {
    Row row;
    // Sized first, so a short list leaves the remaining cells empty.
    row.cells.resize(CellsPerRow());
    for (size_t i = 0; i < cells.size() && i < row.cells.size(); ++i) {
        row.cells[i] = cells[i];
    }
    row.data = data;
    row.state = state;
    m_rows.push_back(std::move(row));
}

// The reference lasts only until rows are inserted or deleted.
const std::vector<std::string>& CMemHopTable::RowCells(int item) const {
    return m_rows[static_cast<size_t>(item)].cells;
}

std::vector<std::string> CMemHopTable::ColumnCells(int column) const {
    std::vector<std::string> texts;
    for (const Row& row : m_rows) {
        texts.push_back(row.cells[static_cast<size_t>(column)]);
    }
    return texts;
}

int CMemHopTable::RowImage(int item) const {
    return m_rows[static_cast<size_t>(item)].image;
}

LPARAM CMemHopTable::RowData(int item) const {
    return m_rows[static_cast<size_t>(item)].data;
}

UINT CMemHopTable::RowState(int item) const {
    return m_rows[static_cast<size_t>(item)].state;
}

// The limit is CellsPerRow(), not the row's own vector, so any code that adds rows or columns must
// keep the two equal.
BOOL CMemHopTable::HasCell(int item, int subItem) const {
    return item >= 0 && static_cast<size_t>(item) < m_rows.size() && subItem >= 0 &&
           static_cast<size_t>(subItem) < CellsPerRow();
}
