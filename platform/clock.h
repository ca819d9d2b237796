// SPDX-License-Identifier: MIT
// The monotonic clock: the one time source of the engine's scheduling. It never goes back and
// does not follow changes of the wall-clock time.
//
// Thread-safety: any thread.
#pragma once

#include <cstdint>

namespace platform {

// Microseconds since an arbitrary moment before the first call; never decreasing.
std::uint64_t NowMicros();

}  // namespace platform
