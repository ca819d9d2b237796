// SPDX-License-Identifier: MIT
// The hop table: the table operations the program relies on, the display row, and the column
// table that says what each of the main window's columns is. Free of any toolkit: the window
// adapts its list control to CHopTable, and the tests use an in-memory table. The reporter that
// makes rows is in table/hopreporter.h, sorting in table/hopsort.h.
//
// Thread-safety: every function here that takes a CHopTable runs on the window's thread.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

#include "platform/types.h"

#ifdef _WIN32
// The list view's own column format and row state bits, which the Windows table passes to the
// control unchanged.
#include <commctrl.h>
#else
// Column alignment, as a column's format.
#define LVCFMT_LEFT 0x0000

// A row's state bits, with the list view's values.
#define LVIS_FOCUSED 0x0001u
#define LVIS_SELECTED 0x0002u
#define LVIS_CUT 0x0004u
#define LVIS_DROPHILITED 0x0008u
#define LVIS_OVERLAYMASK 0x0F00u
#define LVIS_STATEIMAGEMASK 0xF000u
#endif

// The table operations the hop table relies on, and nothing more. Row and column indices count
// from 0; a row's cell 0 is its first column.
class CHopTable {
public:
    // Inserts a column; returns its index, or -1.
    virtual int InsertColumn(int column, const char* title, int format, int width) = 0;
    // Inserts a row at `item` with the text of its first cell and an image index and nothing
    // else (no state, item data 0); returns the new row's index, or -1.
    virtual int InsertItem(int item, const char* text, int image) = 0;
    virtual BOOL SetItemText(int item, int subItem, const char* text) = 0;
    // The cell's text; empty for a cell that does not exist.
    virtual std::string GetItemText(int item, int subItem) const = 0;
    // A row's image index, item data and the state bits under `stateMask`.
    virtual BOOL GetItemAttributes(int item, UINT stateMask, int* image, LPARAM* data,
                                   UINT* state) const = 0;
    // Sets a row's image index and item data, and the state bits under `stateMask` (others keep
    // their value).
    virtual BOOL SetItemAttributes(int item, UINT stateMask, int image, LPARAM data,
                                   UINT state) = 0;
    virtual int GetItemCount() const = 0;
    // The number of columns, counted through the header's items.
    virtual int GetColumnCount() const = 0;
    virtual BOOL DeleteAllItems() = 0;

protected:
    ~CHopTable() = default;
};

// One display row. Filled with zero bytes before use.
struct HOPROW {
    DWORD dwHop;
    DWORD dwMin;
    DWORD dwAvg;
    DWORD dwMax;
    char szHostName[256];  // NUL-terminated; empty when the hop has no name.
    char szAddress[256];   // NUL-terminated dotted decimal.
};

// How a header click orders a column (table/hopsort.h): by the number that each cell's text
// begins with, or by the texts themselves.
enum HOPORDER { HOPORDER_NUMBER, HOPORDER_TEXT };

// One column of the hop table: its title, its width in pixels, its format (the alignment), the
// order a header click sorts it in, and the one field of a HOPROW that its cells show, either a
// number, shown in decimal ("%lu"), or a NUL-terminated text, shown as it is; the pointer to the
// other kind of field is null.
struct HOPCOLUMN {
    const char* pszTitle;
    int nWidth;
    int nFormat;
    HOPORDER nOrder;
    DWORD HOPROW::*pdwNumber;
    char (HOPROW::*pszText)[256];
};

// The columns in display order. Setting up the table, inserting a row, a header click's order
// and copied rows all read this table, so that a column is one line here and, where it shows
// something new, one field of HOPROW.
inline constexpr HOPCOLUMN kHopColumns[] = {
    {"番号", 40, LVCFMT_LEFT, HOPORDER_NUMBER, &HOPROW::dwHop, nullptr},
    {"最低", 40, LVCFMT_LEFT, HOPORDER_NUMBER, &HOPROW::dwMin, nullptr},
    {"平均", 40, LVCFMT_LEFT, HOPORDER_NUMBER, &HOPROW::dwAvg, nullptr},
    {"最高", 40, LVCFMT_LEFT, HOPORDER_NUMBER, &HOPROW::dwMax, nullptr},
    {"ホスト名", 200, LVCFMT_LEFT, HOPORDER_TEXT, nullptr, &HOPROW::szHostName},
    // The address sorts by number, that is by its first octet.
    {"IPアドレス", 90, LVCFMT_LEFT, HOPORDER_NUMBER, nullptr, &HOPROW::szAddress},
};
constexpr int kHopColumnCount = static_cast<int>(std::size(kHopColumns));

// The column of kHopColumns that shows the text field `field`, wherever the table puts it; -1
// when none does.
constexpr int HopColumnShowing(char (HOPROW::*field)[256]) {
    for (int column = 0; column < kHopColumnCount; ++column) {
        if (kHopColumns[column].pszText == field) {
            return column;
        }
    }
    return -1;
}

// Inserts the columns of kHopColumns into an empty table.
void SetupHopColumns(CHopTable& table);

// Writes the text of `column`'s cell of `row` into `text` of `size` bytes, as the table shows
// it: a number field in decimal, a text field as it is, cut to fit. FALSE, with `text` empty,
// for a column that kHopColumns does not have. 256 bytes hold every cell of a HOPROW whose texts
// end with their NUL.
// REQUIRES: size > 0.
BOOL FormatHopCell(const HOPROW& row, int column, char* text, size_t size);

// Writes `address` (network byte order) in dotted decimal into `text` of `size` bytes, as a
// row's address column shows it; 16 bytes hold every address.
void FormatDottedAddress(DWORD address, char* text, size_t size);

// Deletes every row.
void ClearHopRows(CHopTable& table);

// The row-adding algorithm of the main window's AddRow: inserts the row at the top with the text
// of its first cell and image index 0, then sets the text of every other cell, left to right.
// The window runs it as one request, so that no sort can see a half-filled row.
void InsertHopRow(CHopTable& table, const HOPROW& row);
