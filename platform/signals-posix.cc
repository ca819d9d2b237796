// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"

namespace platform {

namespace {

// The self-pipe: the handler writes a byte, the event loop reads it. Only an async-signal-safe
// write happens in the handler.
int g_endPipe[2] = {-1, -1};

extern "C" void OnEndSignal(int) {
    int saved = errno;
    char byte = 1;
    // A full pipe already holds a request that has not been taken; losing this one is harmless.
    ssize_t ignored = write(g_endPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

}  // namespace

BOOL WatchEndRequests(int* fd) {
    if (g_endPipe[0] < 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        g_endPipe[0] = ends[0];
        g_endPipe[1] = ends[1];
        struct sigaction action = {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) {
            // Half a watch would swallow one signal and not the other: give both back.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            close(ends[0]);
            close(ends[1]);
            g_endPipe[0] = g_endPipe[1] = -1;
            SetLastError(ERROR_GEN_FAILURE);
            return FALSE;
        }
    }
    *fd = g_endPipe[0];
    return TRUE;
}

BOOL TakeEndRequests(int fd) {
    BOOL any = FALSE;
    char buffer[64];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            any = TRUE;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return any;
    }
}

}  // namespace platform
