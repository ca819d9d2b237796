// SPDX-License-Identifier: MIT
// The application object of the Linux program: the shared start-up (app/run/startup.h,
// InitInstance) with Qt's message box and Qt's modal run of the main window. On Linux the
// sockets service does not start when the process cannot create an IPv4 socket.
//
// REQUIRES: a QApplication exists while InitInstance runs, which is called once.
// Thread-safety: the main thread only.
#pragma once

#include <QString>

#include "app/run/startup.h"

class CHopDialog;

class CHopApp : public CHopStartup {
public:
    // The main window while it runs; null before and after.
    CHopDialog* m_pMainWnd = nullptr;

protected:
    // A warning box with an OK button and no owner.
    void ShowMessageBox(UINT stringId) override;
    // Hosting controls in dialogs and the three-dimensional look need no enabling: Qt's widgets
    // have both; the platform's help command has no handler either, as the program has no help
    // to show. An end request from outside (SIGINT, SIGTERM) closes the window the way Escape
    // does, so that a run in progress is cancelled in the same, orderly way.
    void RunMainWindow() override;
};

// The application's title: the executable's file name without its folder and extension.
QString GetApplicationTitle();
