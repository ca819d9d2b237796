// SPDX-License-Identifier: MIT
// One hop's record made from its probes' outcomes, as a trace of one hop after another makes
// it: the arithmetic that Trace, the one-hop-after-another reference and the simulator share.
#pragma once

#include <algorithm>

#include "engine/icmptracer.h"

struct HOPTALLY {
    HOPINFO hop{0, 0, 0xFFFFFFFF, 0, 0};
    DWORD dwSum = 0;
    BOOL bPathEnds = FALSE;  // An answer of the hop ended the path (a destination-unreachable).

    // Takes the next probe's outcome, as SendProbe wrote it. TRUE when it was answered and the
    // hop may go on; FALSE when it was not, which ends the hop with that status.
    BOOL Add(const PROBEINFO& probe, BOOL pathEnds) {
        if (probe.dwStatus != 0) {
            hop.dwStatus = probe.dwStatus;
            return FALSE;
        }
        bPathEnds = bPathEnds || pathEnds;
        dwSum += probe.dwRoundTrip;
        hop.dwMin = std::min(hop.dwMin, probe.dwRoundTrip);
        hop.dwMax = std::max(hop.dwMax, probe.dwRoundTrip);
        return TRUE;
    }

    // Ends the hop: its address the last probe's (`last`, as SendProbe left it), its times 0
    // unless every probe was answered.
    void Finish(const PROBEINFO& last, DWORD probesPerHop) {
        hop.dwAddress = last.dwAddress;
        if (hop.dwStatus != 0) {
            hop.dwMin = hop.dwAvg = hop.dwMax = 0;
        } else {
            hop.dwAvg = dwSum / probesPerHop;
        }
    }

    // Whether the trace ends with this hop: the destination answered it, or nothing lies past it.
    BOOL EndsTrace(DWORD destination) const { return hop.dwAddress == destination || bPathEnds; }
};
