// The hop table: the table operations the program relies on, the six columns of the main
// window's table and the display row. Free of any toolkit: the window adapts its list control to
// CHopTable, and the tests use an in-memory table. The reporter that makes rows is in
// table/hopreporter.h, sorting in table/hopsort.h.
//
// Thread-safety: every function here that takes a CHopTable runs on the window's thread.
#pragma once

#include <cstddef>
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

// Inserts the six columns into an empty table.
void SetupHopColumns(CHopTable& table);

// The number of the table's columns, and the title of each, as SetupHopColumns inserts them;
// null for a column that does not exist.
constexpr int kHopColumnCount = 6;
const char* GetHopColumnTitle(int column);

// Writes `address` (network byte order) in dotted decimal into `text` of `size` bytes, as a
// row's address column shows it; 16 bytes hold every address.
void FormatDottedAddress(DWORD address, char* text, size_t size);

// Deletes every row.
void ClearHopRows(CHopTable& table);

// The row-adding algorithm of the main window's AddRow: inserts the row at the top and fills its
// other five cells. The window runs it as one request, so that no sort can see a half-filled
// row.
void InsertHopRow(CHopTable& table, const HOPROW& row);
