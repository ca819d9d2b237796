// SPDX-License-Identifier: MIT
// A stand-in for "ICMP.DLL" that the window tests' runner puts into the system folder of the
// test's Wine prefix (from beside the test's executable, testing/wine-display.sh), so that a run
// goes exactly as far as the test lets it: an echo request answers only once the test has let
// its TTL through. The route has three hops: 127.0.0.1 answers TTL 1 as a router would,
// 127.0.0.2 TTL 2, and from TTL 3 on the destination itself answers. Of the run's probes of hop
// n (kRunProbesPerHop), in the order they answer, the first takes 10 n ms, the last 10 n + 2 and
// any between 10 n + 1: the row shows 10 n, 10 n + 1 and 10 n + 2 however many probes there are.
//
// The test reaches the stand-in through the same module as the engine, by these entry points
// (looked up with GetProcAddress on the module "ICMP.DLL"):
//   void HeldEchoSetLevel(LONG ttl)   requests with a TTL up to `ttl` answer, at once or as soon
//                                     as they come; the others wait. 0 (the start) holds every
//                                     request, 255 holds none.
//   LONG HeldEchoRequests(LONG ttl)   the number of requests begun so far with that TTL, or with
//                                     any TTL for 0.
// A request that is not let through within its time-out fails with IP_REQ_TIMED_OUT, as one to
// a silent hop does.
//
// Thread-safety: every entry point may be called from any thread.
#pragma once

#include "platform/types.h"

typedef void (*PFNHELDECHOSETLEVEL)(LONG ttl);
typedef LONG (*PFNHELDECHOREQUESTS)(LONG ttl);
