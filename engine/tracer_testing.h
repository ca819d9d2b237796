// A tracer for tests in which a trace must end before its first probe.
#pragma once

#include <gtest/gtest.h>

#include "engine/icmptracer.h"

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
