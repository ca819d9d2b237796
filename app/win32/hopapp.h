// SPDX-License-Identifier: MIT
// The application object of the Windows program: the shared start-up (app/run/startup.h,
// InitInstance) with the system's message box and the main window run as a modal dialog.
//
// Thread-safety: the program's main thread only.
#pragma once

#include "platform/types.h"  // The sockets header, then windows.h.

#include <string>

#include "app/run/startup.h"

class CDialog;

class CHopApp : public CHopStartup {
public:
    // The main window while it runs, else null.
    CDialog* m_pMainWnd = nullptr;

protected:
    // MessageBoxW with MB_OK and MB_ICONEXCLAMATION. The string table's wide text goes to the
    // box as it is, as does the file's name in its caption, so that both read right on any
    // system's code page.
    void ShowMessageBox(UINT stringId) override;
    // The dialogs host the common controls: the hop table is comctl32's list view, whose class
    // the system registers before the main window is made. The three-dimensional look is the
    // system's own for dialogs and needs nothing here.
    void RunMainWindow() override;
};

// The application's title: the executable's file name without its folder and extension.
std::wstring GetApplicationTitle();
