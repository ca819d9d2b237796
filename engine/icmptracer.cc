#include "engine/icmptracer.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "engine/hopscheduler.h"
#include "platform/sockets.h"

int CHopArray::Add(const HOPINFO& hop) {
    m_hops.push_back(hop);
    return GetSize() - 1;
}

namespace {

// Writes an outcome into a probe record the way SendProbe defines: address and round trip on an
// answer, the status alone otherwise.
void ApplyOutcome(const ECHOOUTCOME& outcome, PROBEINFO* probe) {
    if (outcome.bAnswered) {
        probe->dwAddress = outcome.dwAddress;
        probe->dwRoundTrip = outcome.dwRoundTrip;
    } else {
        probe->dwStatus = outcome.dwStatus;
    }
}

}  // namespace

unsigned CIcmpTracer::HopThreadsRunning() {
    return g_nHopThreads.load();
}

BOOL CIcmpTracer::SendProbe(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs,
                            BYTE dataSize) {
    ECHOOUTCOME outcome;
    if (!SendEcho(address, ttl, timeoutMs, dataSize, &outcome)) {
        return FALSE;
    }
    ApplyOutcome(outcome, probe);
    return TRUE;
}

BOOL CIcmpTracer::Trace(const char* host, CHopArray& hops, BYTE maxHops, DWORD timeoutMs,
                        DWORD probesPerHop) {
    if (!g_icmpBinding.Load()) {
        return FALSE;
    }
    DWORD destination = platform::ParseDottedAddress(host);
    if (destination == INADDR_NONE && !platform::ResolveHostName(host, &destination)) {
        return FALSE;
    }
    OnResolved(destination);
    if (maxHops == 0) {
        return TRUE;
    }

    // No exception may leave the engine. Every allocation of the side-by-side probing is made
    // here: each hop's outcomes have room for all its probes, so that a hop thread, where an
    // exception would end the process, never allocates.
    std::shared_ptr<TRACESTATE> trace;
    try {
        trace = std::make_shared<TRACESTATE>();
        trace->hops.resize(maxHops);
        for (HOPPROBING& hop : trace->hops) {
            hop.outcomes.reserve(probesPerHop);
        }
    } catch (const std::exception&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    trace->dwDestination = destination;
    trace->dwTimeoutMs = timeoutMs;
    trace->dwProbesPerHop = probesPerHop;
    trace->nMaxHops = maxHops;
    // Stops the hop threads on every way out of the loop below.
    CHopScheduler scheduler(trace, *this, kHopWindow);

    // The reporting below is the sequential algorithm, step for step, with each probe's outcome
    // taken from the hop's thread instead of sent here, so that the notifications and their
    // arguments are those of a trace that probes one hop after another. The hop counter is
    // wider than maxHops: an 8-bit counter could never pass 255, and a trace asked for 255 hops
    // would only end when the destination answered.
    BOOL reached = FALSE;
    for (unsigned ttl = 1; ttl <= maxHops && !reached; ++ttl) {
        HOPINFO hop{};
        hop.dwMin = 0xFFFFFFFF;
        DWORD sum = 0;
        PROBEINFO probe{};
        for (DWORD j = 1; j <= probesPerHop; ++j) {
            ECHOOUTCOME outcome;
            if (!scheduler.WaitForProbe(ttl, j, &outcome)) {
                return FALSE;
            }
            ApplyOutcome(outcome, &probe);
            if (probe.dwStatus != 0) {
                hop.dwStatus = probe.dwStatus;
                break;
            }
            sum += probe.dwRoundTrip;
            hop.dwMin = std::min(hop.dwMin, probe.dwRoundTrip);
            hop.dwMax = std::max(hop.dwMax, probe.dwRoundTrip);
            if (!OnProbe(j, &probe)) {
                SetLastError(ERROR_CANCELLED);
                return FALSE;
            }
        }
        hop.dwAddress = probe.dwAddress;
        if (hop.dwStatus != 0) {
            hop.dwMin = 0;
            hop.dwAvg = 0;
            hop.dwMax = 0;
        } else {
            hop.dwAvg = sum / probesPerHop;
        }
        if (!OnHop(ttl, &hop)) {
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        hops.Add(hop);
        if (hop.dwAddress == destination) {
            reached = TRUE;
        }
    }
    return TRUE;
}
