// SPDX-License-Identifier: MIT
#include "icmp/wait.h"

#include <poll.h>

#include <cerrno>

namespace icmp {

// Turns a fixed monotonic deadline into ppoll time-outs, recomputed after each signal so that
// interruptions do not lengthen the wait.
int64_t MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

timespec TimeLeft(int64_t deadlineNs) {
    int64_t remaining = deadlineNs - MonotonicNs();
    // ppoll rejects a negative time with EINVAL, and WaitForInput would then return false without
    // looking.
    if (remaining < 0) {
        remaining = 0;
    }
    return timespec{static_cast<time_t>(remaining / 1000000000),
                    static_cast<long>(remaining % 1000000000)};
}

bool WaitForInput(int fd, int64_t deadlineNs) {
    for (;;) {
        const timespec timeout = TimeLeft(deadlineNs);
        pollfd entry{fd, POLLIN, 0};
        int ready = ppoll(&entry, 1, &timeout, nullptr);
        if (ready > 0) {
            return true;
        }
        // errno is meaningful only after -1, so 0 is tested first.
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

}  // namespace icmp
