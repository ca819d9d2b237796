// SPDX-License-Identifier: MIT
// The round trip of an echo request, from the kernel's receive time of its answer.
//
// A time read once the process has its answer includes every delay of the process itself: a
// program that is stopped, swapped out or starved of the processor would measure itself rather
// than the network. The kernel stamps each packet as it arrives (SO_TIMESTAMPNS), so the round
// trip is taken from that stamp, as ping takes it. The stamp is on the real-time clock, which
// can be stepped while an answer is awaited: the send is timed on both clocks, and where the
// two clocks no longer agree, or the stamp is missing or implausible, the round trip is the
// monotonic clock's, from the send to the moment the answer was read.
//
// Pure functions on plain numbers, apart from the clock readings, so that the rule can be
// tested without a network. Internal to the echo service library and the echo helper.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace icmp {

// When a request went: both clocks, read as close to the send as possible.
struct SendTime {
    int64_t monotonicNs = 0;
    int64_t realtimeNs = 0;
};

// When its answer came: the kernel's stamp (0 when the receive carried none), and both clocks
// read just after the answer was received.
struct ReceiveTime {
    int64_t stampNs = 0;  // CLOCK_REALTIME, as SO_TIMESTAMPNS gives it.
    int64_t monotonicNs = 0;
    int64_t realtimeNs = 0;
};

// The two clocks now.
SendTime SendTimeNow();
// The two clocks now, with the kernel's stamp of the answer (0 for none).
ReceiveTime ReceiveTimeNow(int64_t stampNs);

// How far the real-time clock may drift from the monotonic one during a wait before the wait
// counts as stepped: both follow the same frequency corrections, so anything beyond the
// readings' own jitter is a step.
constexpr int64_t kClockStepToleranceNs = 1000000;

// The round trip in whole milliseconds (rounded down): the kernel's stamp less the real-time
// send time where the clocks agree and that lies between 0 and the monotonic measurement (with
// kClockStepToleranceNs to spare), otherwise the monotonic measurement. Never negative.
DWORD RoundTripMs(const SendTime& sent, const ReceiveTime& received);

}  // namespace icmp
