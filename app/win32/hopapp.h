// The application of the Windows program: the start-up that checks the sockets service, shows
// the one failure message when it cannot start, and otherwise runs the main window modally until
// it closes.
//
// Thread-safety: the program's main thread only.
#pragma once

#include "platform/types.h"  // The sockets header, then windows.h.

#include <string>

class CDialog;

class CHopApp {
public:
    CHopApp() = default;
    CHopApp(const CHopApp&) = delete;
    CHopApp& operator=(const CHopApp&) = delete;

    // The start-up: the sockets check (version 1.1 exactly), the message box with string 103
    // when it fails, and otherwise the common controls and the main window, run modally. Always
    // FALSE: the application ends when the start-up returns, with no message loop of its own.
    BOOL InitInstance();

    // The main window while it runs, else null.
    CDialog* m_pMainWnd = nullptr;
};

// The application's title: the executable's file name without its folder and extension.
std::wstring GetApplicationTitle();
