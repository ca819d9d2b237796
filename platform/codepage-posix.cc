#include "platform/codepage.h"

namespace platform {

// UTF-8 text orders by code point when compared byte by byte, so no byte pairs up with the next.
BOOL IsAnsiLeadByte(BYTE) {
    return FALSE;
}

}  // namespace platform
