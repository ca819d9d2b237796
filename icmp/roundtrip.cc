// SPDX-License-Identifier: MIT
#include "icmp/roundtrip.h"

#include <time.h>

namespace icmp {

namespace {

// Reads both clocks on either side of an echo exchange and reduces the readings to milliseconds,
// preferring the kernel's stamp to the process's own timing.
int64_t Now(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

SendTime SendTimeNow() {
    SendTime sent;
    sent.monotonicNs = Now(CLOCK_MONOTONIC);
    sent.realtimeNs = Now(CLOCK_REALTIME);
    return sent;
}

// Reads the clocks in the reverse order of SendTimeNow, so that the monotonic span encloses the
// real-time one.
ReceiveTime ReceiveTimeNow(int64_t stampNs) {
    ReceiveTime received;
    received.stampNs = stampNs;
    received.realtimeNs = Now(CLOCK_REALTIME);
    received.monotonicNs = Now(CLOCK_MONOTONIC);
    return received;
}

DWORD RoundTripMs(const SendTime& sent, const ReceiveTime& received) {
    int64_t monotonic = received.monotonicNs - sent.monotonicNs;
    if (monotonic < 0) {
        monotonic = 0;
    }
    int64_t roundTrip = monotonic;
    if (received.stampNs != 0) {
        // The change in the real-time clock's lead: a 5 ms step back gives about -5000000, outside
        // the tolerance, so the monotonic time stands.
        const int64_t step =
            (received.realtimeNs - received.monotonicNs) - (sent.realtimeNs - sent.monotonicNs);
        const int64_t stamped = received.stampNs - sent.realtimeNs;
        if (step >= -kClockStepToleranceNs && step <= kClockStepToleranceNs &&
            stamped >= -kClockStepToleranceNs && stamped <= monotonic + kClockStepToleranceNs) {
            // Unclamped, a tolerated -1000000 would become -1 and wrap to a huge DWORD.
            roundTrip = stamped < 0 ? 0 : (stamped > monotonic ? monotonic : stamped);
        }
    }
    return static_cast<DWORD>(roundTrip / 1000000);
}

}  // namespace icmp
