// SPDX-License-Identifier: MIT
// The main window of the Windows program: the host field, the Start and Close buttons and the
// hop table on the system's list view, from dialog template 102, with the version item in its
// system menu and key table 132 (Enter starts a run) applied to every key message of the window
// and its controls; Enter with Shift or Ctrl goes to neither the key table nor the dialog
// manager, which would take it for the OK command or a click on the focused button. The run
// (app/run/hoprun.h) does the trace on a worker thread, and what the window's commands do is
// the shared main window's (app/run/mainwindow.h); this window's dialog procedure hands them its
// commands (WM_COMMAND), system commands (WM_SYSCOMMAND), header clicks (LVN_COLUMNCLICK) and
// the hop table's keys (LVN_KEYDOWN), and gives them the window's controls with the system's
// calls:
// - the host text: the field's wide text (GetWindowTextLengthW, GetWindowTextW) in the
//   program's code page 932 (app/win32/programtext.h), whole: the run cuts it;
// - a control's state: IsWindowEnabled and EnableWindow on GetDlgItem(id);
// - the Close item: EnableMenuItem on GetSystemMenu(window, FALSE), SC_CLOSE by command,
//   MF_ENABLED or MF_GRAYED, and GetMenuState for whether it is greyed;
// - the hop table: the list-view adapter (app/win32/listviewtable.h);
// - the clipboard: the text as CF_UNICODETEXT and as CF_TEXT in the system's ANSI code page,
//   with lines ended by CR LF.
// The run's link is a CSentWindowLink over SendMessage (app/win32/sentwindowlink.h), attached
// once the window has initialised; the window begins closing (BeginClosing) when the dialog
// begins to end on its OK or cancel command, and at the latest when it is destroyed, before its
// controls go.
//
// Thread-safety: every member is for the window's thread. The run's worker reaches the window
// only through the run's link (CSentWindowLink), never through this object.
#pragma once

#include "platform/types.h"  // The sockets header, then windows.h.

#include <memory>
#include <string>

#include "app/run/mainwindow.h"
#include "app/win32/dialog.h"
#include "app/win32/listviewtable.h"
#include "app/win32/sentwindowlink.h"

class CHopDialog : public CDialog, public CHopMainWindow {
public:
    // Loads the icons and the key table; the window itself is created by DoModal.
    CHopDialog();
    ~CHopDialog() override;

    // What the run and the shared handlers need of the window.
    std::string GetHostText() override;
    CHopTable& GetHopTable() override { return m_table; }
    BOOL IsControlEnabled(int id) override;
    void EnableControl(int id, BOOL bEnable) override;
    void EnableCloseItem(BOOL bEnable) override;
    void ShowVersionBox() override;
    BOOL IsCloseItemEnabled() override;
    // The program's code page 932 text as wide text, and that again in the system's ANSI code
    // page for programs that read CF_TEXT.
    BOOL PutTextOnClipboard(const std::string& text) override;
    const char* GetClipboardLineEnd() const override { return "\r\n"; }

    // The minimised window's icon position in a client area of that size, for an icon of the
    // system's icon size: centred, an odd leftover pixel on the left and top.
    static POINT GetMinimisedIconPosition(int clientWidth, int clientHeight, int iconWidth,
                                          int iconHeight);

    // Icon resource 128 in the system's icon sizes (GetSystemMetrics), which grow with the
    // display scale: each is the resource's image of that size rather than another size's
    // stretched. Owned by the window object.
    HICON m_hIcon;       // The big icon (SM_CXICON): the task switcher's, the minimised window's.
    HICON m_hSmallIcon;  // The small icon (SM_CXSMICON): the caption's and the task bar's.

protected:
    BOOL OnInitDialog() override;
    void OnCommand(int id, int code, HWND control) override;
    BOOL OnKeyMessage(const MSG& message) override;
    BOOL OnNotify(int id, NMHDR* header, LRESULT* result) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CHopDialog(std::shared_ptr<CSentWindowLink> link);
    // Paints the icon centred in the client area while the window is minimised.
    void PaintMinimised();

    std::shared_ptr<CSentWindowLink> m_pSentLink;  // The run's link, as this window feeds it.
    CListViewHopTable m_table;  // Over control 1002, at the system's DPI, once the window exists.
    HWND m_hFocusBeforeRun = nullptr;  // During a run: the control that had the focus at its start.
};
