// SPDX-License-Identifier: MIT
// Sorting the hop table by a column: the header-click handling with its sort state, the
// quicksort, and the number and text orders of a cell.
//
// Thread-safety: the window's thread, like every function that takes a CHopTable.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"
#include "table/hoptable.h"

// The sort state and header-click handling of the main window. The window derives from this,
// so that m_nSortColumn and m_bSortAscending are its own fields; its initialisation sets them.
class CHopSortState {
public:
    // Sorts the table by `column` after a click on its header, as the window's column-click
    // handler does.
    void OnHeaderClick(CHopTable& table, int column);

    int m_nSortColumn = -1;         // Column of the last header click; -1 before the first.
    BOOL m_bSortAscending = FALSE;  // Direction chosen by the last click.
};

// Quicksort of rows low..high (high -1: the last row) by the text, respectively the number, of
// `column`. TRUE when the range was sorted; FALSE, with nothing changed, when the column does
// not exist or the range holds fewer than two rows. Rows with equal keys are never exchanged
// with each other, so rows already in order do not move; the sort is not stable otherwise. A
// row's selection, focus and other marks under 0xFF0F, its image index and its item data move
// with its texts.
// REQUIRES: 0 <= low, and high == -1 or high < the row count.
BOOL SortByText(CHopTable& table, int column, BOOL ascending, int low, int high);
BOOL SortByNumber(CHopTable& table, int column, BOOL ascending, int low, int high);

// The same quicksort in the column's own order (kHopColumns): by text for a column of text
// order, by number for every other column, the address and a column that does not exist
// included. What a header click sorts with.
BOOL SortByColumn(CHopTable& table, int column, BOOL ascending, int low, int high);

// The number order's key of a cell text, which it takes as a copy: every ',' removed, then
// leading white space, one optional sign and the decimal digits up to the first other
// character; 0 without digits. Wraps modulo 2^64 on overflow. "192.168.0.1" gives 192: the
// address column sorts by its first octet.
int64_t CellNumber(std::string text);

// The text order of two cell texts, by code value in the system's ANSI code page, with no
// collation or case folding: negative, 0 or positive. Unsigned byte order on Linux.
int CompareCellText(const char* a, const char* b);

// The text order of a double-byte code page whose lead bytes `isLeadByte` tells: a lead byte
// and the non-NUL byte after it are one character of value lead * 256 + that byte, any other
// byte a character of its own value; a lead byte just before the terminating NUL counts as the
// end; a text sorts before the texts it is a prefix of. Negative, 0 or positive.
int CompareMultiByteText(const char* a, const char* b, BOOL (*isLeadByte)(BYTE));
