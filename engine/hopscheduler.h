// The side-by-side probing of a trace: which hops are probed at once, on which threads, and
// how each hop's outcomes reach the trace in order.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/icmpbinding.h"
#include "platform/types.h"

using Clock = std::chrono::steady_clock;

// When a probe that has not been answered stops holding its place in the window: after this
// many times the longest round trip seen so far in the trace, and never before the floor.
//
// How the window and these figures were chosen, from measurements on a six-hop path with 10 ms
// each way per link (hop k answers after 20k ms, so a sequential trace's probes add up to about
// 1.26 s) and on the same path with a silent third router (bench/trace-bench.sh, medians of
// three runs of the whole program):
// - A plain trace takes about as long as its slowest hop's three probes once every hop of the
//   path is probed at once; with fewer hops side by side the later hops queue behind the
//   earlier ones. Measured with a window of 1, 2, 4, 6, 8 and 12 hops: 1.35, 0.78, 0.52, 0.40,
//   0.40 and 0.41 s (the slowest hop's probes alone take 0.36 s). Six is where the gain ends on
//   that path, and it costs at most five echo requests past a destination that answers, about
//   one each at five TTLs beyond it, which the destination answers at once.
// - A silent router or a destination that drops echo requests holds each of its hops for a whole
//   time-out. Such a hop stops counting once its probe has waited well past every round trip
//   seen, so the hops behind it go on and every silent hop of the trace waits out its time-out
//   at the same time: one time-out for the whole trace (measured with the 30 s time-out and a
//   silent third router: 30.05 s with a window of 4 hops or more, against 31.2 s before hops
//   were probed side by side; 30.96 s even with a window of one hop). The factor and the floor
//   keep ordinary hops counting: later hops are farther away than the ones answered first, by
//   a factor of six on the measured path when hop 1 is the only one answered yet, and a
//   router's answer now and then takes some hundred milliseconds longer than its neighbours'.
//   Were an ordinary hop to stop counting, the only cost would be one more hop probed ahead.
constexpr unsigned kStaleFactor = 8;
constexpr Clock::duration kStaleFloor = std::chrono::milliseconds(500);

// The probing of one hop, shared between the trace and the hop's thread under TRACESTATE's
// mutex.
struct HOPPROBING {
    enum State { kIdle, kRunning, kDone };
    State state = kIdle;  // Idle: never started, or stopped before a probe to be resumed.
    std::vector<ECHOOUTCOME> outcomes;  // The probes sent so far, in order.
    BOOL bSendFailed = FALSE;           // The next probe could not be sent; no more follow.
    DWORD dwSendError = 0;              // The last-error code of that failure.
    BOOL bSawDestination = FALSE;       // A probe of this hop was answered by the destination.
    BOOL bWaitedLong = FALSE;           // A probe of this hop took longer than StaleAfter.
    Clock::time_point sent;             // When the probe being waited for went out.
};

// The trace's side-by-side probing. The trace and every hop thread hold it by shared pointer,
// so that a hop thread still waiting for an answer after Trace has returned has it to itself.
struct TRACESTATE {
    std::mutex mutex;
    std::condition_variable changed;
    DWORD dwDestination = 0;
    DWORD dwTimeoutMs = 0;
    DWORD dwProbesPerHop = 0;
    std::vector<HOPPROBING> hops;  // Index ttl - 1.
    unsigned nNext = 1;            // The hop the trace is reporting.
    DWORD dwWanted = 0;            // The probe of that hop the trace waits for, from 1.
    BOOL bStopped = FALSE;         // The trace has ended: no further probe goes out.
    DWORD dwLongestRoundTrip = 0;

    // Whether a hop between the one being reported and `ttl` (exclusive) has been answered by
    // the destination, so that probing `ttl` would most likely go past the destination.
    BOOL BeyondDestination(unsigned ttl) const {
        for (unsigned h = nNext; h < ttl; ++h) {
            if (hops[h - 1].bSawDestination) {
                return TRUE;
            }
        }
        return FALSE;
    }

    Clock::duration StaleAfter() const {
        return std::max<Clock::duration>(
            kStaleFloor, kStaleFactor * std::chrono::milliseconds(dwLongestRoundTrip));
    }
};

// The trace's side: starts hops while the window has room, and hands out each hop's outcomes in
// order.
class CHopScheduler {
public:
    // `window`: how many hops are probed side by side while all of them wait for answers that
    // are still due.
    CHopScheduler(std::shared_ptr<TRACESTATE> trace, unsigned maxHops, unsigned window)
        : m_trace(std::move(trace)), m_nMaxHops(maxHops), m_nWindow(window) {}

    // Ends the trace's probing: no hop sends another probe.
    ~CHopScheduler();

    CHopScheduler(const CHopScheduler&) = delete;
    CHopScheduler& operator=(const CHopScheduler&) = delete;

    // Waits for the outcome of probe `number` (from 1) of hop `ttl`. FALSE, with the failure's
    // last-error code set on this thread, when that probe could not be sent.
    // REQUIRES: hop `ttl` is the trace's current hop, and the probes before `number` were
    // answered.
    BOOL WaitForProbe(unsigned ttl, DWORD number, ECHOOUTCOME* outcome);

private:
    // Starts idle hops in hop order from the current one while fewer than the window of the
    // hops from the current one on are started and still count (a hop stops counting once a
    // probe of it has waited longer than StaleAfter), and none past a hop the destination
    // answered. The current hop always runs. Returns when the next started hop stops counting,
    // or the maximum time point when none will.
    // REQUIRES: the trace's mutex is held.
    Clock::time_point StartHops();

    std::shared_ptr<TRACESTATE> m_trace;
    unsigned m_nMaxHops;
    unsigned m_nWindow;
};

// Hop threads started and not yet ended, of every trace.
extern std::atomic<unsigned> g_nHopThreads;
