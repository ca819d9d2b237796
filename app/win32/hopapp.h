// The application of the Windows program: the start-up that checks the sockets service, shows
// the one failure message when it cannot start, and otherwise runs the main window modally until
// it closes.
//
// Thread-safety: the program's main thread only.
#pragma once

#include "platform/types.h"  // The sockets header, then windows.h.

#include <string>

#include "platform/sockets.h"

class CDialog;

class CHopApp {
public:
    CHopApp() = default;
    virtual ~CHopApp() = default;
    CHopApp(const CHopApp&) = delete;
    CHopApp& operator=(const CHopApp&) = delete;

    // The start-up: the sockets check (version 1.1 exactly), the message box with string 103
    // when it fails, and otherwise the common controls and the main window, run modally. Always
    // FALSE: the application ends when the start-up returns, with no message loop of its own.
    BOOL InitInstance();

    // The main window while it runs, else null.
    CDialog* m_pMainWnd = nullptr;

protected:
    // The sockets service's start and clean-up: the platform's. A test replaces them to see the
    // start-up fail.
    virtual int StartSockets(WORD version, platform::SOCKETSINFO* info);
    virtual void CleanupSockets();
};

// The application's title: the executable's file name without its folder and extension.
std::string GetApplicationTitle();
