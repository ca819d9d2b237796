// SPDX-License-Identifier: MIT
#include "table/hoptable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A column that showed no field, or two, would leave its cells empty or show one of them
// silently: the build refuses such a line of the table.
constexpr bool EveryColumnShowsOneField() {
    for (const HOPCOLUMN& column : kHopColumns) {
        if ((column.pdwNumber == nullptr) == (column.pszText == nullptr)) {
            return false;
        }
    }
    return true;
}
static_assert(EveryColumnShowsOneField(), "a column of kHopColumns shows exactly one field");

}  // namespace

void SetupHopColumns(CHopTable& table) {
    for (int column = 0; column < kHopColumnCount; ++column) {
        const HOPCOLUMN& c = kHopColumns[column];
        table.InsertColumn(column, c.pszTitle, c.nFormat, c.nWidth);
    }
}

BOOL FormatHopCell(const HOPROW& row, int column, char* text, size_t size) {
    text[0] = '\0';
    if (column < 0 || column >= kHopColumnCount) {
        return FALSE;
    }
    const HOPCOLUMN& c = kHopColumns[column];
    if (c.pdwNumber != nullptr) {
        // DWORD is 32 bits on every system, so it goes through unsigned long to match "%lu".
        std::snprintf(text, size, "%lu", static_cast<unsigned long>(row.*c.pdwNumber));
    } else {
        // The field ends at its NUL, and at its own end should a NUL be missing.
        const char* field = row.*c.pszText;
        const size_t length = std::min(strnlen(field, sizeof(row.*c.pszText)), size - 1);
        std::memcpy(text, field, length);
        text[length] = '\0';
    }
    return TRUE;
}

void FormatDottedAddress(DWORD address, char* text, size_t size) {
    // The address is in network byte order, so its bytes in memory are the octets in order.
    unsigned char octets[4];
    std::memcpy(octets, &address, sizeof octets);
    std::snprintf(text, size, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
}

void ClearHopRows(CHopTable& table) {
    table.DeleteAllItems();
}

void InsertHopRow(CHopTable& table, const HOPROW& row) {
    // Every cell fits: a text field's 256 bytes hold any number too.
    char text[sizeof row.szHostName];
    FormatHopCell(row, 0, text, sizeof text);
    const int item = table.InsertItem(0, text, 0);
    for (int column = 1; column < kHopColumnCount; ++column) {
        FormatHopCell(row, column, text, sizeof text);
        table.SetItemText(item, column, text);
    }
}
