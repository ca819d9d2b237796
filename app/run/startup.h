// SPDX-License-Identifier: MIT
// The program's start-up as both shells share it: the sockets check, the one message box when
// the sockets service does not start, and otherwise the main window, run modally until it
// closes. Free of any toolkit: a shell's application object (CHopApp) derives from CHopStartup
// and supplies the seams, its message box and its modal run of the main window.
//
// Thread-safety: the program's main thread only.
#pragma once

#include <string>

#include "platform/types.h"

class CHopStartup {
public:
    CHopStartup() = default;
    CHopStartup(const CHopStartup&) = delete;
    CHopStartup& operator=(const CHopStartup&) = delete;
    virtual ~CHopStartup() = default;

    // The start-up, called once:
    // 1. The sockets service must start with version 1.1 exactly; a start that grants another
    //    version is cleaned up again. When it does not start, the message box with string 103
    //    (IDS_SOCKET_FAILED), and no window.
    // 2. and 3. Otherwise the main window, modal, until it closes (RunMainWindow).
    // 4. FALSE either way, so that the application then ends rather than running a message
    //    loop of its own.
    BOOL InitInstance();

protected:
    // --- What the start-up needs of the shell ------------------------------------------------

    // The application's message box: string `stringId` of the string table, an OK button and
    // the exclamation icon, no owner window, and the application's title (the shell's
    // GetApplicationTitle) as its caption. Returns once the user has closed it.
    virtual void ShowMessageBox(UINT stringId) = 0;

    // Readies what the platform's dialogs need of it (on Windows the common controls, which
    // host the hop table), constructs the main window, makes it the application's main window
    // while it runs and runs it modally, in the platform's message loop, until it closes.
    virtual void RunMainWindow() = 0;
};

// The application's title from the executable's file name without its folder: the name up to
// its last '.', where the extension begins. A name whose only '.' is its first character has
// no extension and is its own title, never an empty one. Either text: the Windows shell's wide
// file name, the Linux shell's UTF-8 one.
std::string ApplicationTitleFromFileName(std::string fileName);
std::wstring ApplicationTitleFromFileName(std::wstring fileName);
