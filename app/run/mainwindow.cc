// SPDX-License-Identifier: MIT
#include "app/run/mainwindow.h"

#include "table/hopcopy.h"

void CHopMainWindow::InitHopTable() {
    SetupHopColumns(GetHopTable());
    m_nSortColumn = -1;
    m_bSortAscending = FALSE;
}

BOOL CHopMainWindow::HandleCommand(int id) {
    if (id == IDC_START || id == ID_START_KEY) {
        OnStart();
        return TRUE;
    }
    // The OK command comes from Enter with Shift or Ctrl, which the key table leaves to the
    // dialog. It is refused during a run, as the Close button, the close box and the system
    // menu's Close item are; idle, it keeps the dialog's default and ends the window.
    if (id == IDOK && IsRunning()) {
        return TRUE;
    }
    // The cancel command (the Close button, Escape, and where the platform makes them this
    // command, the close box and a close request sent to the window) and the OK command keep the
    // dialog's default, which ends the window. Closing begins before it ends, so that a run in
    // progress never touches the window again.
    if (id == IDOK || id == IDCANCEL) {
        BeginClosing();
    }
    return FALSE;
}

BOOL CHopMainWindow::OnSystemCommand(UINT command) {
    if (IsSystemCommand(command, IDM_VERSION)) {
        ShowVersionBox();
        return TRUE;
    }
    // The greyed Close item stands for the close box as well; the platform would still close
    // the window through Alt+F4 or the desktop's close request, which arrive as this command.
    if (IsSystemCommand(command, SC_CLOSE)) {
        return !IsCloseItemEnabled();
    }
    return FALSE;
}

void CHopMainWindow::OnHeaderClick(int column) {
    CHopSortState::OnHeaderClick(GetHopTable(), column);
}

BOOL CHopMainWindow::OnHopTableKey(UINT virtualKey, BYTE fModifiers) {
    for (const HOPKEY& key : kCopyRowsKeys) {
        if (key.nVirtualKey == virtualKey && key.fModifiers == fModifiers) {
            CopyRows();
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CHopMainWindow::CopyRows() {
    return PutTextOnClipboard(
        FormatHopRowsText(GetHopTable(), GetRunInfo(), GetClipboardLineEnd()));
}
