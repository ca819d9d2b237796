// SPDX-License-Identifier: MIT
// Waiting on a descriptor against a deadline of the monotonic clock, for the echo service's
// paths and the echo helper. Internal to the echo service library.
//
// Thread-safety: both functions may be called from any thread.
#pragma once

#include <cstdint>

namespace icmp {

// CLOCK_MONOTONIC now, in nanoseconds.
int64_t MonotonicNs();

// Waits until `fd` has something to read, has an error queued (POLLERR) or has hung up (a read
// then tells which), or `deadlineNs` has passed, or `hangUpFd` (when not -1) has hung up. FALSE
// at the deadline and at a hang-up of `hangUpFd`. A deadline already past still looks once, so
// that a time-out of 0 takes what is already there.
bool WaitForInput(int fd, int64_t deadlineNs, int hangUpFd = -1);

}  // namespace icmp
