// SPDX-License-Identifier: MIT
// The hop table on the system's list view: CHopTable over the list view's and its header's
// messages, so that the shared column set-up, row insertion and sort run unchanged on the real
// control. The table's texts are the program's code page 932 text; they pass to the list view as
// wide text (its wide messages) and come back from it converted again (app/win32/programtext.h),
// so that the titles read right and the sort sees the same bytes on any system's code page.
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
