// The application object: the program's start-up, which checks the sockets service and then
// runs the main window until it closes.
//
// Thread-safety: the main thread only.
#pragma once

#include <QString>

#include "platform/types.h"

class CHopDialog;

class CHopApp {
public:
    // The start-up. When the sockets service does not start (Linux: the process cannot create
    // an IPv4 socket), it shows string 103 in a message box and opens no window; otherwise it
    // runs the main window modally until the window closes. Either way it returns FALSE, so
    // that the application then ends rather than running a message loop of its own.
    // REQUIRES: a QApplication exists; called once.
    BOOL InitInstance();

    // The main window while it runs; null before and after.
    CHopDialog* m_pMainWnd = nullptr;
};

// The message box of a sockets service that does not start: string 103, an OK button, the
// exclamation icon, no owner window, and the application's title as its caption.
void ShowSocketsFailure();

// The application's title: the executable's file name without its folder and extension.
QString GetApplicationTitle();
