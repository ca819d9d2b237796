// The hop table: the six-column table of the main window, the conversion of finished hops into
// rows, and sorting by column. Free of any toolkit: the window adapts its list control to
// CHopTable, and the tests use an in-memory table.
//
// Thread-safety: every function here that takes a CHopTable runs on the window's thread. The
// reporter runs on a trace's worker thread and reaches the table only through
// CHopWindow::AddRow, which the window carries out as one request on its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/icmptracer.h"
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

// Whether the reporter looks up a name for every hop; 0 at process start, set to 1 by every
// run.
extern BOOL g_bResolveNames;

// What the reporter needs of the main window.
class CHopWindow {
public:
    // Puts the row into the table, at the top, as one request on the window's thread.
    virtual void AddRow(HOPROW row) = 0;

protected:
    ~CHopWindow() = default;
};

// The reverse lookup the reporter asks for every answered hop's name, as
// platform::LookupHostName: TRUE with the NUL-terminated name in `name`. A test derives from
// it to give names without a name service, slowly or not at all.
//
// Thread-safety: called on lookup threads, several at once, and possibly after the reporter
// that asked has gone; the reporter and its lookups share it by shared pointer.
class CHopNameLookup {
public:
    virtual ~CHopNameLookup() = default;
    virtual BOOL LookupName(DWORD address, char* name, size_t size);
};

// The queue of a reporter's rows, shared with its lookup threads.
struct HOPROWQUEUE;

// The tracer subclass that turns each answered hop into a row of the window's table.
//
// Thread use: the notifications run on the trace's thread. Each answered hop's reverse lookup
// runs on a thread of its own, started as soon as the hop is reported, so the trace goes on
// probing while names are looked up and a name server that never answers costs one lookup
// time-out for the whole trace instead of one a hop. The rows still reach the window one whole
// row at a time in hop order: each waits for its own lookup and for the rows before it, and is
// added by whichever thread finishes the last of those (the trace's own thread when no lookup
// is pending). Once the reporter has gone, a lookup that ends late touches neither the window
// nor the reporter; it drops its row.
class CHopReporter : public CIcmpTracer {
public:
    // REQUIRES: `window` stays valid until the reporter is destroyed. A null `lookup` looks
    // names up through the system's name services.
    explicit CHopReporter(CHopWindow* window, std::shared_ptr<CHopNameLookup> lookup = nullptr);
    // Waits only for a row that is being added at that moment; pending lookups are left to
    // end by themselves, and their rows are dropped.
    ~CHopReporter();
    CHopReporter(const CHopReporter&) = delete;
    CHopReporter& operator=(const CHopReporter&) = delete;

    // Does nothing; TRUE, so that probes never cancel a trace.
    BOOL OnProbe(DWORD probeNumber, PROBEINFO* probe) override;
    // Adds a row for a hop whose every probe was answered (status 0), with the hop's reverse
    // name when g_bResolveNames is set, and no row for any other hop. Always TRUE, so that
    // reporting never cancels a trace. A name longer than the row's field is cut to 255 bytes,
    // never in the middle of a character (platform::CopyTextCut). The row may reach the window
    // after this returns, once its lookup and the rows before it are done.
    // REQUIRES: `hop` points to the hop's record.
    BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override;

    // Waits until every row reported so far has reached the window. The run calls it after a
    // trace that was not cancelled, before it leaves its busy state.
    void WaitForRows();

private:
    CHopWindow* m_pWindow;  // Not owned.
    std::shared_ptr<CHopNameLookup> m_pLookup;
    std::shared_ptr<HOPROWQUEUE> m_pRows;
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
