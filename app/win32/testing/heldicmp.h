// A stand-in for "ICMP.DLL" that the window tests put beside their executable, so that a run
// goes exactly as far as the test lets it: every echo request waits for a permit from the test
// before it answers. The route has three hops: 127.0.0.1 answers TTL 1 as a router would, 127.0.0.2
// TTL 2, and from TTL 3 on the destination itself answers; hop n's probes take 10 n, 10 n + 1 and
// 10 n + 2 ms, in that order.
//
// The test reaches the stand-in through the same module as the engine, by these entry points
// (looked up with GetProcAddress on the module "ICMP.DLL"):
//   void HeldEchoSetHeld(BOOL held)  held (the default): each request waits for a permit;
//                                    released: every request answers at once.
//   void HeldEchoPermit(LONG count)  lets `count` more requests answer.
//   LONG HeldEchoRequests()          the number of requests begun so far.
// A request that gets no permit within its time-out fails with IP_REQ_TIMED_OUT, as a silent
// hop does.
//
// Thread-safety: every entry point may be called from any thread.
#pragma once

#include "platform/types.h"

typedef void (*PFNHELDECHOSETHELD)(BOOL held);
typedef void (*PFNHELDECHOPERMIT)(LONG count);
typedef LONG (*PFNHELDECHOREQUESTS)();
