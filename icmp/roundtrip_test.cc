// SPDX-License-Identifier: MIT
// The round trip from the kernel's receive stamp, and the monotonic clock where the stamp cannot
// be trusted: on plain numbers, so that every clock step can be had.
#include "icmp/roundtrip.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMs = 1000000;

// The real-time clock runs this far ahead of the monotonic one, as it does on any machine.
constexpr int64_t kOffset = 1700000000LL * 1000 * kMs;

// Sent at monotonic 10 s; read `readMs` later; the stamp `stampMs` after the send on the real-time
// clock (or none); the real-time clock stepped by `stepMs` between the send and the read.
struct Case {
    const char* name;
    int64_t readMs;
    bool stamped;
    int64_t stampMs;
    int64_t stepMs;
    DWORD expected;
};

TEST(RoundTripTest, TakesTheKernelsStampUnlessTheClocksDisagree) {
    const Case cases[] = {
        {"answer read at once", 20, true, 20, 0, 20},
        {"answer read 3 s late by a stopped program", 3500, true, 500, 0, 500},
        {"no stamp", 3500, false, 0, 0, 3500},
        {"clock stepped back by an hour", 3500, true, 500 - 3600000, -3600000, 3500},
        {"clock stepped ahead by an hour", 3500, true, 500 + 3600000, 3600000, 3500},
        {"clock stepped back by a little", 3500, true, 495, -5, 3500},
        {"stamp before the send", 3500, true, -200, 0, 3500},
        {"stamp after the read", 300, true, 400, 0, 300},
        {"sub-millisecond answer", 1, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        icmp::SendTime sent;
        sent.monotonicNs = 10000 * kMs;
        sent.realtimeNs = sent.monotonicNs + kOffset;
        icmp::ReceiveTime received;
        received.monotonicNs = sent.monotonicNs + c.readMs * kMs;
        received.realtimeNs = received.monotonicNs + kOffset + c.stepMs * kMs;
        received.stampNs = c.stamped ? sent.realtimeNs + c.stampMs * kMs : 0;
        EXPECT_EQ(icmp::RoundTripMs(sent, received), c.expected) << c.name;
    }
}

// A monotonic reading before the send's, which no clock gives but a caller's mistake would,
// is no negative round trip.
TEST(RoundTripTest, NeverNegative) {
    icmp::SendTime sent{5000 * kMs, 5000 * kMs + kOffset};
    icmp::ReceiveTime received{0, 4000 * kMs, 4000 * kMs + kOffset};
    EXPECT_EQ(icmp::RoundTripMs(sent, received), 0u);
}

// The clocks read now give a round trip of about nothing.
TEST(RoundTripTest, ClocksReadNowAgree) {
    const icmp::SendTime sent = icmp::SendTimeNow();
    const icmp::ReceiveTime received = icmp::ReceiveTimeNow(sent.realtimeNs);
    EXPECT_LT(icmp::RoundTripMs(sent, received), 1000u);
    EXPECT_GE(received.monotonicNs, sent.monotonicNs);
}

}  // namespace
