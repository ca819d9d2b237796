// SPDX-License-Identifier: MIT
#include "icmp/wait.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace icmp {

int64_t MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool WaitForInput(int fd, int64_t deadlineNs, int hangUpFd) {
    for (;;) {
        int64_t remaining = deadlineNs - MonotonicNs();
        if (remaining < 0) {
            remaining = 0;
        }
        timespec timeout{static_cast<time_t>(remaining / 1000000000),
                         static_cast<long>(remaining % 1000000000)};
        // No events are asked of the watched descriptor: a hang-up or an error is always
        // reported, and anything else its peer sends waits for the next request.
        pollfd entries[2] = {{fd, POLLIN, 0}, {hangUpFd, 0, 0}};
        int ready = ppoll(entries, hangUpFd >= 0 ? 2 : 1, &timeout, nullptr);
        if (ready > 0) {
            return entries[1].revents == 0;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

}  // namespace icmp
