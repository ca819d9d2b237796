// Tracers and algorithms for the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/icmptracer.h"
#include "platform/sockets.h"

// Hop threads that a finished trace left waiting go on probing for a moment; what the echo
// service saw is only settled, and the service may only be torn down, once they have ended.
inline void WaitForHopThreads() {
    while (CIcmpTracer::HopThreadsRunning() != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class UnnotifiedTracer : public CIcmpTracer {
public:
    BOOL OnProbe(DWORD, PROBEINFO*) override {
        ADD_FAILURE() << "a trace that cannot start notified a probe";
        return TRUE;
    }
    BOOL OnHop(DWORD, HOPINFO*) override {
        ADD_FAILURE() << "a trace that cannot start notified a hop";
        return TRUE;
    }

    // One trace to the loopback address; FALSE is what every caller expects.
    BOOL TraceLoopback() {
        CHopArray hops;
        const BOOL result = Trace("127.0.0.1", hops, 30, 1000, 3);
        EXPECT_EQ(hops.GetSize(), 0);
        return result;
    }
};

// The tracing algorithm as it was before hops were probed side by side: one probe after another
// on the calling thread, through SendProbe, to the dotted address `host`. The differential tests
// hold Trace's notifications against this one's. `beforeProbe`, when set, is told each probe's
// TTL just before it is sent.
inline BOOL SequentialTrace(CIcmpTracer& tracer, const char* host, CHopArray& hops, BYTE maxHops,
                            DWORD timeoutMs, DWORD probesPerHop,
                            const std::function<void(unsigned)>& beforeProbe = {}) {
    if (!g_icmpBinding.Load()) {
        return FALSE;
    }
    const DWORD destination = platform::ParseDottedAddress(host);
    BOOL reached = FALSE;
    for (unsigned ttl = 1; ttl <= maxHops && !reached; ++ttl) {
        HOPINFO hop{0, 0, 0xFFFFFFFF, 0, 0};
        DWORD sum = 0;
        PROBEINFO probe{};
        for (DWORD j = 1; j <= probesPerHop; ++j) {
            if (beforeProbe) {
                beforeProbe(ttl);
            }
            if (!tracer.SendProbe(destination, &probe, static_cast<BYTE>(ttl), timeoutMs, 32)) {
                return FALSE;
            }
            if (probe.dwStatus != 0) {
                hop.dwStatus = probe.dwStatus;
                break;
            }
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
        }
        if (!tracer.OnHop(ttl, &hop)) {
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        hops.Add(hop);
        reached = hop.dwAddress == destination;
    }
    return TRUE;
}
