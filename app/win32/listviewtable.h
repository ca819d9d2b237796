// SPDX-License-Identifier: MIT
// The hop table on the system's list view: CHopTable over the list view's and its header's
// messages, so that the shared column set-up, row insertion and sort run unchanged on the real
// control. The table's texts are the program's code page 932 text; they pass to the list view as
// wide text (its wide messages) and come back from it converted again (app/win32/programtext.h),
// so that the titles read right and the sort sees the same bytes on any system's code page.
//
// The column table's widths are pixels at 96 dots per inch; the list view's are the display's
// pixels. The program is DPI-aware (its manifest says so), so no system stretches its window:
// the adapter scales each width to the display's dots per inch, as the dialog template's
// dialog units scale with the system's font.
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
    // The dots per inch that the column table's widths are given at.
    static constexpr int kDesignDpi = 96;

    // REQUIRES: `list` is a list view in report view that outlives this object; `dpi` > 0 is
    // the display's dots per inch, which InsertColumn scales the widths to.
    explicit CListViewHopTable(HWND list, int dpi = kDesignDpi) : m_hList(list), m_nDpi(dpi) {}
    virtual ~CListViewHopTable() = default;

    // `width` is in pixels at kDesignDpi; the column gets ScaleWidth(width).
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

    // `width` pixels at kDesignDpi in pixels at this table's dots per inch, rounded to the
    // nearest pixel, a half away from zero.
    int ScaleWidth(int width) const { return MulDiv(width, m_nDpi, kDesignDpi); }

    // The system's dots per inch, which every DPI-aware program's window is drawn at: the
    // screen's LOGPIXELSX (96 at 100 %, 120 at 125 %, 144 at 150 %, 192 at 200 %); kDesignDpi
    // when the screen cannot say.
    static int GetSystemDpi();

private:
    HWND m_hList;
    int m_nDpi;
};
