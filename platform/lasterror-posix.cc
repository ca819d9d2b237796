// SPDX-License-Identifier: MIT
#include "platform/types.h"

namespace {

// One code per thread, like the system's own on Windows: a worker's failure never shows up as
// the window thread's last error.
thread_local DWORD t_lastError = 0;

}  // namespace

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD code) {
    t_lastError = code;
}
