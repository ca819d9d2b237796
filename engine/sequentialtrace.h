// SPDX-License-Identifier: MIT
// The tracing algorithm of one hop after another, as the engine traced before it probed hops
// side by side: the reference that the engine's differential tests hold Trace against, and the
// "one hop after another" figures of bench/trace-bench.sh.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>

#include "engine/icmptracer.h"
#include "platform/sockets.h"

// It keeps the hop's arithmetic of its own rather than HOPTALLY's (engine/hoptally.h), so that it
// stays a reference for the code it is held against.
//
// One probe after another on the calling thread, through SendProbe, to the dotted address
// `host`, with the notifications and results of Trace. `beforeProbe`, when set, is told each
// probe's TTL just before it is sent.
inline BOOL SequentialTrace(CIcmpTracer& tracer, const char* host, CHopArray& hops, BYTE maxHops,
                            DWORD timeoutMs, DWORD probesPerHop,
                            const std::function<void(unsigned)>& beforeProbe = {}) {
    if (!g_icmpBinding.Load()) {
        return FALSE;
    }
    const DWORD destination = platform::ParseDottedAddress(host);
    if (!CIcmpTracer::IsTraceableAddress(destination)) {
        SetLastError(IP_BAD_DESTINATION);
        return FALSE;
    }
    // The work of each answered hop comes just before its OnHop, as a trace of one hop at a
    // time did its lookups in OnHop.
    const std::shared_ptr<CHopWork> work = tracer.GetHopWork();
    BOOL reached = FALSE;
    for (unsigned ttl = 1; ttl <= maxHops && !reached; ++ttl) {
        HOPINFO hop{0, 0, 0xFFFFFFFF, 0, 0};
        DWORD sum = 0;
        PROBEINFO probe{};
        BOOL pathEnds = FALSE;
        for (DWORD j = 1; j <= probesPerHop; ++j) {
            if (beforeProbe) {
                beforeProbe(ttl);
            }
            BOOL probeEndsPath = FALSE;
            if (!tracer.SendProbe(destination, &probe, static_cast<BYTE>(ttl), timeoutMs, 32,
                                  &probeEndsPath)) {
                return FALSE;
            }
            if (probe.dwStatus != 0) {
                hop.dwStatus = probe.dwStatus;
                break;
            }
            pathEnds = pathEnds || probeEndsPath;
            sum += probe.dwRoundTrip;
            hop.dwMin = std::min(hop.dwMin, probe.dwRoundTrip);
            hop.dwMax = std::max(hop.dwMax, probe.dwRoundTrip);
            if (!tracer.OnProbe(j, &probe)) {
                SetLastError(ERROR_CANCELLED);
                return FALSE;
            }
        }
        hop.dwAddress = probe.dwAddress;
        if (hop.dwStatus != 0) {
            hop.dwMin = hop.dwAvg = hop.dwMax = 0;
        } else {
            hop.dwAvg = sum / probesPerHop;
            if (work != nullptr) {
                work->DoHopWork(ttl, hop.dwAddress, FALSE);
            }
        }
        if (!tracer.OnHop(ttl, &hop)) {
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        hops.Add(hop);
        // An answered destination-unreachable ends the path as the destination does.
        reached = hop.dwAddress == destination || pathEnds;
    }
    return TRUE;
}
