// SPDX-License-Identifier: MIT
// Requests from outside the program to end it: the interrupt and termination signals (Ctrl+C in
// a terminal, SIGTERM from a session manager or `kill`). Instead of ending the process wherever
// it happens to be, such a request becomes something the window's event loop can watch, so that
// the program can close its window and end the way it does when the user closes it.
//
// Thread-safety: WatchEndRequests and TakeEndRequests are meant for the window's thread; the
// signals may arrive on any thread.
#pragma once

#include "platform/types.h"

namespace platform {

// From now on, SIGINT and SIGTERM make `*fd` (a file descriptor that the event loop can watch
// for reading) readable instead of ending the process. TRUE with `*fd` set; FALSE with the
// last-error code set when the watch cannot be set up, in which case the signals keep their
// default action. Calling it again gives the same descriptor.
BOOL WatchEndRequests(int* fd);

// Reads away the requests that made `fd` readable; TRUE when there was at least one.
BOOL TakeEndRequests(int fd);

}  // namespace platform
