// SPDX-License-Identifier: MIT
// The main window as both shells share it: what its commands, its system commands, a click on a
// column header and the hop table's copy keys do, and how its hop table starts out. Free of any
// toolkit: a shell's main window (CHopDialog) derives from CHopMainWindow, hands its toolkit's
// commands, system commands, header clicks and keys of the hop table to the handlers below,
// and supplies the seams: the controls and the table adapter that the run needs (CHopRun), the
// version box, the state of the system menu's Close item and the clipboard. CONTRIBUTING.md
// lists what a new shell supplies.
//
// Thread-safety: the window's thread only, as CHopRun.
#pragma once

#include <string>

#include "app/run/hoprun.h"
#include "platform/types.h"
#include "res/resource.h"
#include "res/windefs.h"
#include "table/hopsort.h"

// A key by its virtual-key code, with exactly the modifiers that must be held with it (FSHIFT,
// FCONTROL, FALT), as a key table names its keys.
struct HOPKEY {
    UINT nVirtualKey;
    BYTE fModifiers;
};

// The keys that copy the hop table's rows while the table has the focus: Ctrl+C and
// Ctrl+Insert, the list view's own copy keys, each with Ctrl and no other modifier held.
inline constexpr HOPKEY kCopyRowsKeys[] = {{'C', FCONTROL}, {VK_INSERT, FCONTROL}};

// TRUE when the system command `command` is `id`: the system uses the low four bits of a
// system command's value itself, so they say nothing about which command it is.
constexpr BOOL IsSystemCommand(UINT command, UINT id) {
    return (command & 0xFFF0) == id;
}

class CHopMainWindow : public CHopRun, public CHopSortState {
public:
    using CHopRun::CHopRun;

    // The hop table as the window starts out, when it initialises: its columns, and no column
    // sorted yet. The sort state starts over here, so that a window object whose dialog is
    // created a second time does not sort its new, empty table by the old one's last click.
    // REQUIRES: the table has no columns yet.
    void InitHopTable();

    // A command of the window: a button's click, a key of the key table, or the dialog's own
    // OK and cancel commands. The Start button and the Enter key start a run; the OK command
    // is refused while a run is in progress; the OK and cancel commands begin the window's
    // closing. TRUE when the command is handled here; FALSE when the dialog's default handling
    // follows, which for the OK and cancel commands ends the window.
    BOOL HandleCommand(int id);

    // A command of the system menu, the value as the system gives it. The version item opens
    // the version box, modal, in the idle and the busy state; the Close item is refused while
    // it is greyed. TRUE when the command is handled here; FALSE when the platform's default
    // handling follows.
    BOOL OnSystemCommand(UINT command);

    // A click on the header of `column` of the hop table sorts the table by that column.
    void OnHeaderClick(int column);

    // A key pressed while the hop table has the focus, with the modifiers held (FSHIFT,
    // FCONTROL, FALT): a key of kCopyRowsKeys copies the rows (CopyRows). TRUE when it was one.
    // For a shell that sees the table's keys itself; a shell that binds keys to commands binds
    // kCopyRowsKeys to CopyRows instead.
    BOOL OnHopTableKey(UINT virtualKey, BYTE fModifiers);

    // The copy command: the selected rows, or every row when none is selected, in the table's
    // order, below a line with the newest run's host, address and start and a line of the
    // column titles (table/hopcopy.h), as one text on the clipboard, its lines ended as the
    // shell's clipboard ends them. FALSE when the clipboard did not take it.
    BOOL CopyRows();

    // --- What the shared handlers need of the window, on the window's thread -----------------

    // Opens the version box, modal over this window, and returns once it has closed.
    virtual void ShowVersionBox() = 0;
    // Whether the system menu's Close item is enabled (not greyed).
    virtual BOOL IsCloseItemEnabled() = 0;
    // Puts `text` (the program's multibyte text) on the clipboard, in place of what was there.
    // FALSE when the clipboard did not take it.
    virtual BOOL PutTextOnClipboard(const std::string& text) = 0;
    // How a line of text on the platform's clipboard ends ("\n", or "\r\n" on Windows).
    virtual const char* GetClipboardLineEnd() const = 0;
};
