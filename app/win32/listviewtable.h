// The hop table on the system's list view: CHopTable over the list view's and its header's
// messages, so that the shared column set-up, row insertion and sort run unchanged on the real
// control. Texts pass as multibyte text in the system's ANSI code page (the list view's ANSI
// messages), as every text of the program does.
//
// Thread-safety: every operation is a message sent to the list view, so the list view's own
// thread carries it out whichever thread calls; a caller on another thread waits for it. The
// window still makes every call on its own thread, so that a row goes in whole (see
// InsertHopRow).
#pragma once

#include "platform/types.h"  // The sockets header, then windows.h.

#include <string>

#include "table/hoptable.h"

class CListViewHopTable : public CHopTable {
public:
    // REQUIRES: `list` is a list view in report view that outlives this object.
    explicit CListViewHopTable(HWND list) : m_hList(list) {}
    virtual ~CListViewHopTable() = default;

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

    HWND GetSafeHwnd() const { return m_hList; }

private:
    HWND m_hList;
};
