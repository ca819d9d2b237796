// SPDX-License-Identifier: MIT
// Waiting on a descriptor against a deadline of the monotonic clock, for the echo service's
// paths and the echo helper. Internal to the echo service library.
//
// Thread-safety: both functions may be called from any thread.
#pragma once

#include <time.h>

#include <cstdint>

namespace icmp {

// CLOCK_MONOTONIC now, in nanoseconds.
int64_t MonotonicNs();

// Waits until `fd` has something to read, has an error queued (POLLERR) or has hung up (a read
// then tells which), or `deadlineNs` has passed. FALSE at the deadline. A deadline already past
// still looks once, so that a time-out of 0 takes what is already there.
bool WaitForInput(int fd, int64_t deadlineNs);

// The time left until `deadlineNs` (never less than 0), for ppoll.
timespec TimeLeft(int64_t deadlineNs);

}  // namespace icmp
