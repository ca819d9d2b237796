// SPDX-License-Identifier: MIT
// Both systems' standard libraries have a steady clock of their own (CLOCK_MONOTONIC on Linux,
// the performance counter on Windows), so one file serves both.
#include "platform/clock.h"

#include <chrono>

namespace platform {

std::uint64_t NowMicros() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace platform
