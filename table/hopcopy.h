// SPDX-License-Identifier: MIT
// The hop table as text for the clipboard: what Ctrl+C and Ctrl+Insert in the table copy, in
// either shell. Free of any toolkit; each shell puts the text on its own clipboard.
//
// Thread-safety: the window's thread, like every function that takes a CHopTable.
#pragma once

#include <ctime>
#include <string>

#include "platform/types.h"
#include "table/hoptable.h"

// What the copied text says about the run the rows came from. The run fills it when it starts
// and when its host has resolved; the window keeps the last run's.
struct HOPRUNINFO {
    char szHost[256];  // The host as the user typed it, NUL-terminated.
    DWORD dwAddress;   // The host's address, network byte order; INADDR_NONE when unresolved.
    time_t tStarted;   // When the run started; 0 when no run has started yet.
};

// A HOPRUNINFO of no run: empty host, no address, no time.
HOPRUNINFO NoHopRun();

// The text of the table's rows: the selected rows, or every row when none is selected, in the
// table's present order. A first line of the host as typed, its address in dotted decimal and
// the run's local start time ("2026-12-20 13:05:09"), then the six column titles, then one line
// per row; fields are separated by a tab and every line ends with `newline` ("\n" on Linux,
// "\r\n" for the Windows clipboard). A field with a tab or a line break in it (a pasted host
// text, an odd reverse name) has each of them replaced by a space, so that every line keeps its
// fields. An unknown address or time is an empty field. The texts are the table's own bytes:
// UTF-8 on Linux, the ANSI code page on Windows.
std::string FormatHopRowsText(const CHopTable& table, const HOPRUNINFO& run, const char* newline);
