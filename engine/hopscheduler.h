// SPDX-License-Identifier: MIT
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
#include "platform/thread.h"
#include "platform/types.h"

using Clock = std::chrono::steady_clock;

// One echo request, as CIcmpTracer::SendProbe makes it: the scheduler sends every probe of a
// trace through the function the trace gives it. A plain function, so that a hop thread that
// outlives its trace still has it.
using PFNSENDPROBE = BOOL (*)(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs,
                              BYTE dataSize);

// What the scheduler needs of the tracer whose trace it probes, as CIcmpTracer declares each:
// the start of a hop's thread and the two notifications of the engine's own making. The
// scheduler is below the tracer and knows it only through this.
// Thread-safety: called on the trace's thread only; BeginThread with the trace's mutex held.
class CHopSchedulerHost {
public:
    virtual BOOL BeginThread(DWORD hopNumber, platform::THREADPROC proc, void* param,
                             platform::HTHREAD* thread) = 0;
    virtual void OnHopAnswered(DWORD hopNumber, DWORD address) = 0;
    virtual void OnHandleRefused() = 0;

protected:
    ~CHopSchedulerHost() = default;
};

// When a first probe that has not been answered is taken for a silent node: after this many
// times the longest round trip seen so far in the trace, and never before the floor. A silent
// hop is taken to lie before the destination, which answers sooner (a destination that answers
// later than this is the one case in which more than the window's requests go past it; see
// engine/icmptracer.h).
//
// How the window and these figures were chosen, from measurements on a six-hop path with 10 ms
// each way per link (hop k answers after 20k ms, so a sequential trace's probes add up to about
// 1.26 s) and on the same path with a silent third router (bench/trace-bench.sh, medians of
// three runs of the whole program):
// - A plain trace takes about as long as its slowest hop's three probes once every hop of the
//   path is probed at once; with fewer hops side by side the later hops queue behind the
//   earlier ones. Measured with a window of 1, 2, 4, 6, 8 and 12 hops: 1.35, 0.78, 0.52, 0.40,
//   0.40 and 0.41 s (the slowest hop's probes alone take 0.36 s). Six is where the gain ends on
//   that path, and it costs at most five echo requests past a destination that answers, one
//   each at five TTLs beyond it, which the destination answers at once.
// - A silent router or a destination that drops echo requests holds each of its hops for a whole
//   time-out. Such a hop stops counting once its probe has waited well past every round trip
//   seen, so the hops behind it go on and every silent hop of the trace waits out its time-out
//   at the same time: one time-out for the whole trace (measured with the 30 s time-out and a
//   silent third router: 30.05 s with a window of 4 hops or more, against 31.2 s before hops
//   were probed side by side). The factor and the floor keep a destination that answers from
//   being taken for a silent one: later hops are farther away than the ones answered first, and
//   a router's answer now and then takes some hundred milliseconds longer than its neighbours'.
//   The hops probed at the start of a trace reach as far as hop 24 (ScoutHop, hopscheduler.cc),
//   24 times as far as hop 1: on the 30-hop benchmark path its round trip (480 ms) is within the
//   floor, and by the floor's time hops 1 to 15 have answered, which puts the stale interval at
//   2.4 s. A destination is taken for silent only when its round trip is longer than the floor
//   and no router has yet answered in an eighth of it; the far hops probed at the start then
//   bring in every hop before them at once (see engine/icmptracer.h).
constexpr unsigned kStaleFactor = 8;
constexpr Clock::duration kStaleFloor = std::chrono::milliseconds(500);

// The probing of one hop, shared between the trace and the hop's thread under TRACESTATE's
// mutex.
struct HOPPROBING {
    enum State { kIdle, kRunning, kDone };
    // Idle: never started, or its thread ended before the hop was done (the trace stopped, or
    // the destination answered a hop before it).
    State state = kIdle;
    // The probes answered (status 0) or unanswered so far, in order, as SendProbe gave them.
    std::vector<PROBEINFO> outcomes;
    BOOL bProbeOut = FALSE;    // A probe of this hop is waiting for its answer.
    BOOL bSendFailed = FALSE;  // The next probe could not be sent: the trace ends there.
    DWORD dwSendError = 0;     // The last-error code of that failure.
    // The next probe's echo handle was refused while other probes of the trace held theirs: it
    // is tried again once this is the hop being reported and one of those has ended.
    BOOL bHandleRefused = FALSE;
    DWORD dwEndedAtRefusal = 0;     // TRACESTATE::dwProbesEnded at that refusal.
    size_t nLoneRefusals = 0;       // Refusals in a row while nothing else held a handle.
    BOOL bSawDestination = FALSE;   // A probe of this hop was answered by the destination.
    BOOL bFirstWaitedLong = FALSE;  // The first probe went unanswered after the stale interval.
    BOOL bAnnounced = FALSE;        // OnHopAnswered was made for this hop.
    Clock::time_point sent;         // When the probe out went out.

    // Whether the hop was ever given a probe to send (a failed start leaves it as it was).
    BOOL Started() const { return state != kIdle || !outcomes.empty() || bHandleRefused; }
    // Whether no probe is left to send: all sent, or one went unanswered.
    BOOL Finished(DWORD probesPerHop) const {
        return outcomes.size() >= probesPerHop ||
               (!outcomes.empty() && outcomes.back().dwStatus != 0);
    }
};

// What the answers so far tell of where the destination lies, counted from the hop being
// reported.
struct PATHKNOWLEDGE {
    // The farthest hop whose first probe a router answered (or the hop before the one being
    // reported): it and every hop before it lie before the destination.
    unsigned nRouterAnswered;
    // nRouterAnswered, or a farther hop whose first probe went unanswered past the stale
    // interval: taken to lie before the destination, with every hop before it.
    unsigned nBefore;
    // A hop after nRouterAnswered has its first probe unanswered past the stale interval.
    BOOL bSilence;
    BOOL bDestination;  // The destination has answered a probe of some hop.
    // When the next first probe still out goes stale; the maximum time point when none will.
    Clock::time_point nextStale;
};

// The trace's side-by-side probing. The trace and every hop thread hold it by shared pointer,
// so that a hop thread still waiting for an answer after Trace has returned has it to itself.
struct TRACESTATE {
    std::mutex mutex;
    std::condition_variable changed;
    DWORD dwDestination = 0;
    PFNSENDPROBE pfnSendProbe = nullptr;  // How every probe of the trace is sent.
    DWORD dwTimeoutMs = 0;
    DWORD dwProbesPerHop = 0;
    unsigned nMaxHops = 0;
    std::vector<HOPPROBING> hops;  // Index ttl - 1.
    unsigned nNext = 1;            // The hop the trace is reporting.
    DWORD dwWanted = 0;            // The probe of that hop the trace waits for, from 1.
    BOOL bStopped = FALSE;         // The trace has ended: no further probe goes out.
    DWORD dwLongestRoundTrip = 0;
    unsigned nProbesOut = 0;  // Probes of this trace between their handle's opening and outcome.
    DWORD dwProbesEnded = 0;  // Probes of this trace that have had their outcome.
    // The hop being reported had its echo handle refused: hops ahead send nothing new until it
    // has its probe out, so that the handles they hold come free for it.
    BOOL bReportedWaitsForHandle = FALSE;
    BOOL bHandleRefused = FALSE;     // An echo handle of the trace was refused.
    BOOL bRefusalAnnounced = FALSE;  // The tracer has been told (OnHandleRefused).

    enum NEXTPROBE { kSendNow, kWaitToSend, kLeave };

    // Whether a hop between the one being reported and `ttl` (exclusive) has been answered by
    // the destination, so that probing `ttl` would most likely go past the destination.
    BOOL BeyondDestination(unsigned ttl) const;

    Clock::duration StaleAfter() const {
        return std::max<Clock::duration>(
            kStaleFloor, kStaleFactor * std::chrono::milliseconds(dwLongestRoundTrip));
    }

    // Whether the hop's first probe has gone unanswered past the stale interval, by now.
    BOOL FirstProbeSilent(const HOPPROBING& hop, Clock::time_point now,
                          Clock::duration staleAfter) const;

    PATHKNOWLEDGE Knowledge(Clock::time_point now) const;

    // Whether hop `ttl`, which has a probe left to send, sends it now, waits (until `*retryAt`
    // at the latest, when that is not the maximum), or leaves it for good. A hop that the
    // destination has answered sends more only once every hop before it, from the one being
    // reported, is known not to be the destination's: answered by a router or unanswered, or
    // silent past the stale interval. Otherwise its further probes would go past the
    // destination.
    // REQUIRES: the mutex is held.
    NEXTPROBE NextProbe(unsigned ttl, Clock::time_point now, Clock::time_point* retryAt) const;
};

// The trace's side: starts hops as the answers so far allow, hands out each hop's outcomes in
// order, and tells the tracer of each hop ahead whose every probe has been answered and of a
// refused handle.
class CHopScheduler {
public:
    // `window`: how many hops whose place relative to the destination is unknown are probed
    // side by side.
    // REQUIRES: `host` outlives the scheduler, and the trace's pfnSendProbe is set.
    CHopScheduler(std::shared_ptr<TRACESTATE> trace, CHopSchedulerHost& host, unsigned window)
        : m_trace(std::move(trace)), m_tracer(host), m_nWindow(window) {}

    // Ends the trace's probing: no hop sends another probe.
    ~CHopScheduler();

    CHopScheduler(const CHopScheduler&) = delete;
    CHopScheduler& operator=(const CHopScheduler&) = delete;

    // Waits for the outcome of probe `number` (from 1) of hop `ttl` and writes it into `probe` as
    // SendProbe writes it: address and round trip on an answer, the status alone otherwise.
    // FALSE, with the failure's last-error code set on this thread and `probe` untouched, when
    // that probe could not be sent. Meanwhile it calls the tracer's OnHopAnswered, on this
    // thread, for hops ahead as their last probes are answered, and OnHandleRefused once a
    // handle has been refused.
    // REQUIRES: `ttl` is the hop of the call before or the one after it, and the probes of hop
    // `ttl` before `number` were answered.
    BOOL WaitForProbe(unsigned ttl, DWORD number, PROBEINFO* probe);

private:
    // Starts the hops that the answers so far allow: the hop being reported always; every hop
    // up to PATHKNOWLEDGE::nBefore, which lie before the destination; then hops whose place is
    // unknown while no more than the window of them are out (one fewer while the lowest of them
    // is not yet probed, for the destination may be that one): while no hop is known to lie
    // before the destination, hops spread over the whole trace, so that a router's answer from
    // far ahead brings in every hop before it, and otherwise the lowest idle hops, in hop order;
    // and once a silent hop is seen and the destination has not answered, the last hop, whose
    // silence past the stale interval, or a router's answer, shows that every hop lies before
    // the destination. `*pbProbeHere` is set when the hop being reported has a probe to send but no
    // thread could start for it. Returns when what the answers tell may next change by itself,
    // or the maximum time point.
    // REQUIRES: the trace's mutex is held.
    Clock::time_point StartHops(BOOL* pbProbeHere);

    // Tells the tracer of the trace's first refused handle, or else of one hop ahead whose every
    // probe has been answered and that it has not been told of, with the mutex released
    // meanwhile. FALSE when there was nothing to tell.
    // REQUIRES: `lock` holds the trace's mutex.
    BOOL Announce(std::unique_lock<std::mutex>& lock);

    // Starts hop `ttl` on a thread of its own, through the tracer's BeginThread. FALSE when no
    // thread could start, in which case the hop stays idle.
    // REQUIRES: the trace's mutex is held and the hop is idle.
    BOOL StartHop(const std::shared_ptr<TRACESTATE>& trace, unsigned ttl);

    std::shared_ptr<TRACESTATE> m_trace;
    CHopSchedulerHost& m_tracer;
    unsigned m_nWindow;
};

// Hop threads started and not yet ended, of every trace.
extern std::atomic<unsigned> g_nHopThreads;
