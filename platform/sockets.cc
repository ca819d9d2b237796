// SPDX-License-Identifier: MIT
// What the sockets facility builds on its own operations, the same on every system.
#include "platform/sockets.h"

namespace platform {

BOOL CheckSocketsStartup() {
    constexpr WORD kVersion = 0x0101;  // 1.1
    SOCKETSINFO info{};
    if (SocketsStartup(kVersion, &info) != 0) {
        return FALSE;
    }
    if (info.wVersion != kVersion) {
        SocketsCleanup();
        return FALSE;
    }
    return TRUE;
}

}  // namespace platform
