// SPDX-License-Identifier: MIT
// The echo helper's service to its peer (icmp/helperprotocol.h), once its raw socket is open
// and its capabilities are gone: one thread that takes requests from the channel whenever they
// come, sends each through the one raw socket when the helper's rate allows, and answers each
// as soon as its answer arrives or its time-out has passed, whichever comes first. Part of the
// echo helper's program only.
#pragma once

#include "platform/types.h"

namespace icmp::helper {

// Serves the peer on `channelFd` through the raw socket `rawFd` (icmp::OpenRawSocket with
// identifier `id`) until the peer goes; then returns 0, or 1 when the helper could not go on
// (out of memory). Requests still under way when the peer goes are dropped.
int Serve(int channelFd, int rawFd, WORD id);

}  // namespace icmp::helper
