// Tracers and algorithms for the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/icmptracer.h"
#include "engine/sequentialtrace.h"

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
