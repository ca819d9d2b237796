// The main window of the Windows program: the host field, the Start and Close buttons and the
// hop table on the system's list view, from dialog template 102, with the version item in its
// system menu and key table 132 applied to every key message of the window and its controls. The
// run (app/run/) does the trace on a worker thread; this window gives it its controls and
// carries out the worker's requests, which reach it as sent messages.
//
// Thread-safety: every member is for the window's thread. The run's worker reaches the window
// only through the run's link (CSentWindowLink), never through this object.
#pragma once

#include "platform/types.h"  // The sockets header, then windows.h.

#include <memory>
#include <string>

#include "app/run/hoprun.h"
#include "app/win32/dialog.h"
#include "app/win32/listviewtable.h"
#include "app/win32/sentwindowlink.h"
#include "table/hopsort.h"

class CHopDialog : public CDialog, public CHopRun, public CHopSortState {
public:
    // Loads the icon and the key table; the window itself is created by DoModal.
    CHopDialog();
    ~CHopDialog() override;

    // A command of the system menu: the version item opens the version box (modal); the Close
    // item is refused while it is greyed (busy); every other command gets the system's default.
    // TRUE when handled here.
    BOOL OnSystemCommand(UINT command);

    // A click on a column header of the hop table sorts by that column.
    void OnHeaderClick(int column);

    // Ctrl+C or Ctrl+Insert in the hop table: the selected rows, or every row when none is
    // selected, go to the clipboard as text, with the run's host, address and start time above
    // them, as CF_UNICODETEXT and as CF_TEXT in the system's ANSI code page. FALSE when the
    // clipboard could not take them.
    BOOL CopyRows();

    // What the run needs of the window's controls.
    std::string GetHostText() override;
    CHopTable& GetHopTable() override { return m_table; }
    BOOL IsControlEnabled(int id) override;
    void EnableControl(int id, BOOL bEnable) override;
    void EnableCloseItem(BOOL bEnable) override;

    // The minimised window's icon position in a client area of that size, for an icon of the
    // system's icon size: centred, an odd leftover pixel on the left and top.
    static POINT GetMinimisedIconPosition(int clientWidth, int clientHeight, int iconWidth,
                                          int iconHeight);

    HICON m_hIcon;  // The window's big and small icon, icon resource 128.

protected:
    BOOL OnInitDialog() override;
    void OnCommand(int id, int code, HWND control) override;
    BOOL OnNotify(int id, NMHDR* header, LRESULT* result) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CHopDialog(std::shared_ptr<CSentWindowLink> link);
    // Paints the icon centred in the client area while the window is minimised.
    void PaintMinimised();

    std::shared_ptr<CSentWindowLink> m_pSentLink;  // The run's link, as this window feeds it.
    CListViewHopTable m_table;                     // Over control 1002 once the window exists.
    HWND m_hFocusBeforeRun = nullptr;  // During a run: the control that had the focus at its start.
};
