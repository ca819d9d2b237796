// SPDX-License-Identifier: MIT
// The scheduling core of a trace: every rule of which hop is probed when, and nothing else. It is
// told what happened (a hop begun, a probe going out, its outcome or its refused handle, the
// trace's progress) with the time it happened, and answers what to do next: which hops to begin,
// whether a hop sends its next probe now, what the trace's thread does, and when to look again.
// It reads no clock, starts no thread and sends nothing: the threaded shell (engine/hopscheduler.h)
// and the simulator (engine/tracesim.h) carry out its answers. docs/engine.md states the rules.
//
// Thread-safety: none. Whoever drives it makes one call at a time (the shell under its mutex).
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/icmpbinding.h"
#include "platform/types.h"

// A moment of a trace on a monotonic clock, from an arbitrary start.
using TRACETIME = std::chrono::microseconds;
constexpr TRACETIME kNever = TRACETIME::max();

// A trace's fixed parameters.
struct TRACESETUP {
    DWORD dwDestination = 0;   // Network byte order.
    unsigned nMaxHops = 0;     // 1 to 255.
    DWORD dwProbesPerHop = 0;  // At least 1.
    // How many hops whose place relative to the destination is unknown go side by side; it
    // bounds the echo requests past a destination that answers.
    unsigned nWindow = 0;
    // A first probe unanswered for this many times the longest round trip seen, and at least
    // staleFloor, is taken for a silent node's.
    unsigned nStaleFactor = 8;
    TRACETIME staleFloor = std::chrono::milliseconds(500);
    // Each hop whose every probe is answered has work to be done before it is reported.
    BOOL bHopWork = FALSE;
};

// The hops to begin, in the order to begin them. The first nGoOnPast of them go on whether or
// not each begins (the hop being reported, and hops that had ended before they were done); after
// those, the first hop that does not begin ends the list.
struct HOPSTARTS {
    unsigned nCount = 0;
    unsigned nGoOnPast = 0;
    unsigned hops[256];
};

// What happened to one probe of a hop.
struct PROBEOUTCOME {
    BOOL bSent = FALSE;  // FALSE: its echo handle was refused; dwError says why.
    DWORD dwError = 0;
    PROBEINFO probe{};  // When sent: as SendProbe writes it (status 0 on an answer).
    // An answer that ends the path (a destination-unreachable): nothing past its hop is probed.
    BOOL bPathEnds = FALSE;
};

class CTracePlan {
public:
    // What a hop's thread (or the trace's thread probing that hop itself) does next.
    enum HOPACTION {
        kHopSend,   // Send the next probe now: ProbeGoing, the send, then ProbeReturned.
        kHopWork,   // Do the hop's work now (its address is HopAddress), then WorkEnded.
        kHopWait,   // Send nothing until something changes, or until the wake-up time.
        kHopLeave,  // Stop: the hop is left idle, to be begun again when it may go on.
        kHopDone,   // Stop: the hop has nothing more to send.
    };
    // What the trace's thread does next while it waits for a probe's outcome.
    enum TRACEACTION {
        kTraceTake,       // What is awaited is there: OutcomeOf gives a probe's outcome.
        kTraceFail,       // The probe could not be sent: the trace ends with SendError.
        kTraceProbeHere,  // No thread could begin for the hop: probe it on this thread.
        kTraceWorkHere,   // Do the hop's work on this thread: WorkBegun, the work, WorkEnded.
        kTraceWait,       // Wait until something changes, or until the wake-up time.
    };

    // REQUIRES: the setup's bounds. FALSE when there is no memory for the trace's hops.
    BOOL Init(const TRACESETUP& setup);

    // --- The trace's side -----------------------------------------------------------------------

    // The trace waits for probe `number` (from 1) of hop `ttl`.
    // REQUIRES: `ttl` is the hop of the call before or the one after it, and that hop's probes
    // before `number` were answered.
    void Await(unsigned ttl, DWORD number);
    // The trace waits for the work of the hop it reports, whose every probe was answered; it is
    // there at once when the trace has no hop work. Work that was put off (the trace was short
    // of echo handles) is done on the trace's thread once none of the trace's probes and no
    // other work is under way, the hops ahead sending nothing new meanwhile.
    void AwaitWork();

    // The hops to begin now that the answers so far allow, in order; the hop being reported
    // comes first when it is to begin. The caller begins them in that order and tells each
    // outcome (HopBegun), as HOPSTARTS says.
    void HopsToBegin(TRACETIME now, HOPSTARTS* starts) const;

    // Whether a hop's thread began. A hop being reported whose thread did not begin is probed
    // on the trace's thread.
    void HopBegun(unsigned ttl, BOOL bBegun);

    // What the trace's thread does while it waits for what it awaits; `*wakeAt` is when to look
    // again at the latest (kNever for no time).
    TRACEACTION TraceStep(TRACETIME now, TRACETIME* wakeAt);

    // The awaited probe's outcome, as SendProbe writes it: address and round trip on an answer,
    // the status alone otherwise; `*pbPathEnds`, when that is not null, whether the answer ended
    // the path. REQUIRES: TraceStep gave kTraceTake.
    void OutcomeOf(PROBEINFO* probe, BOOL* pbPathEnds = nullptr) const;

    // The last-error code of the awaited probe's failed send. REQUIRES: TraceStep gave
    // kTraceFail.
    DWORD SendError() const;

    // The trace has ended: no further probe goes out and no further work begins.
    void Stop() { m_bStopped = TRUE; }

    // --- A hop's side --------------------------------------------------------------------------

    // What hop `ttl` does next; `bHere` when the trace's own thread probes it, which waits only
    // out the pause before a refused handle is tried again: any other wait leaves the hop idle
    // there. `*wakeAt` is set for kHopWait.
    // REQUIRES: the hop was begun (HopBegun, or TraceStep's kTraceProbeHere).
    HOPACTION HopStep(unsigned ttl, TRACETIME now, BOOL bHere, TRACETIME* wakeAt);

    // The hop's next probe goes out now.
    void ProbeGoing(unsigned ttl, TRACETIME now);
    // What became of it.
    void ProbeReturned(unsigned ttl, const PROBEOUTCOME& outcome, TRACETIME now);

    // The address the hop is reported with: its last answer's.
    DWORD HopAddress(unsigned ttl) const { return Hop(ttl).outcomes.back().dwAddress; }
    // The trace's thread begins the work of the hop it reports (TraceStep's kTraceWorkHere);
    // TRUE when this is the work's last try.
    BOOL WorkBegun();
    // The hop's work has ended: `bDone` FALSE when it found nothing for a reason that may pass,
    // which, once the trace has been short of echo handles, has it tried once more, as a last
    // try, on the trace's thread.
    void WorkEnded(unsigned ttl, BOOL bDone, BOOL bLastTry);

    // --- What the simulator and the tests read -------------------------------------------------

    unsigned MaxHops() const { return m_setup.nMaxHops; }
    unsigned Reported() const { return m_nNext; }
    // Whether the hop has been given a probe to send.
    BOOL HopStarted(unsigned ttl) const { return Hop(ttl).Started(); }
    // How many probes the hop has had the outcome of.
    size_t OutcomeCount(unsigned ttl) const { return Hop(ttl).outcomes.size(); }
    // The stale interval by the round trips seen so far.
    TRACETIME StaleAfter() const;

private:
    enum NEXTPROBE { kSendNow, kWaitToSend, kLeave };

    struct HOP {
        enum State { kIdle, kRunning, kDone };
        // Idle: never begun, or its thread ended before the hop was done.
        State state = kIdle;
        // Its outcomes so far, in order, and which of them ended the path.
        std::vector<PROBEINFO> outcomes;
        std::vector<BOOL> pathEnds;
        BOOL bProbeOut = FALSE;    // A probe of this hop is waiting for its answer.
        BOOL bProbeHere = FALSE;   // The trace's thread is to probe it: no thread began.
        BOOL bSendFailed = FALSE;  // The next probe could not be sent: the trace ends there.
        DWORD dwSendError = 0;
        // The next probe's handle was refused while other probes held theirs: it is tried again
        // once this is the hop being reported and one of those has ended.
        BOOL bHandleRefused = FALSE;
        DWORD dwEndedAtRefusal = 0;  // m_dwProbesEnded at that refusal.
        size_t nLoneRefusals = 0;    // Refusals in a row while nothing else held a handle.
        // The next probe waits until then: a refused handle's retry, or a router's limit.
        TRACETIME pauseUntil{0};
        unsigned nSent = 0;  // Probes it has sent.
        // The destination answered a probe of this hop, or an answer ended the path there: no hop
        // beyond it leads anywhere.
        BOOL bSawDestination = FALSE;
        BOOL bFirstWaitedLong = FALSE;  // Its first probe went unanswered past the stale interval.
        enum Work { kWorkNone, kWorkRunning, kWorkPutOff, kWorkAgain, kWorkDone };
        Work work = kWorkNone;
        TRACETIME sent{0};  // When the probe out went out.
        // How the trace stood when that probe went out, for a refusal of its handle.
        BOOL bSentReported = FALSE;
        BOOL bSentOthersOut = FALSE;
        DWORD dwSentEndedBefore = 0;

        BOOL Started() const {
            return state != kIdle || bProbeHere || !outcomes.empty() || bHandleRefused;
        }
        BOOL Finished(DWORD probesPerHop) const {
            return outcomes.size() >= probesPerHop ||
                   (!outcomes.empty() && outcomes.back().dwStatus != 0);
        }
        BOOL AllAnswered(DWORD probesPerHop) const {
            return outcomes.size() >= probesPerHop &&
                   std::all_of(outcomes.begin(), outcomes.end(),
                               [](const PROBEINFO& o) { return o.dwStatus == 0; });
        }
    };

    // What the answers so far tell of where the destination lies, from the hop being reported.
    struct KNOWLEDGE {
        // The farthest hop whose first probe a router answered (or the hop before the one being
        // reported): it and every hop before it lie before the destination.
        unsigned nRouterAnswered;
        // That hop, or a farther one whose first probe went unanswered past the stale interval:
        // taken to lie before the destination, with every hop before it.
        unsigned nBefore;
        BOOL bSilence;        // A hop after nRouterAnswered is silent past the stale interval.
        BOOL bDestination;    // The destination has answered a probe of some hop.
        TRACETIME nextStale;  // When the next first probe still out goes stale; kNever for none.
    };

    const HOP& Hop(unsigned ttl) const { return m_hops[ttl - 1]; }
    HOP& Hop(unsigned ttl) { return m_hops[ttl - 1]; }
    BOOL BeyondDestination(unsigned ttl) const;
    BOOL FirstProbeSilent(const HOP& hop, TRACETIME now, TRACETIME staleAfter) const;
    KNOWLEDGE Knowledge(TRACETIME now) const;
    NEXTPROBE NextProbe(unsigned ttl, TRACETIME now, TRACETIME* retryAt) const;
    // Whether the hop's thread is to do its work now that its probes are done.
    BOOL WorkDue(unsigned ttl) const;

    TRACESETUP m_setup;
    std::vector<HOP> m_hops;    // Index ttl - 1.
    unsigned m_nNext = 1;       // The hop the trace is reporting.
    DWORD m_dwWanted = 0;       // The probe of that hop the trace waits for, from 1.
    BOOL m_bAwaitWork = FALSE;  // The trace waits for that hop's work instead.
    BOOL m_bStopped = FALSE;
    DWORD m_dwLongestRoundTrip = 0;
    unsigned m_nProbesOut = 0;  // Probes between their handle's opening and their outcome.
    DWORD m_dwProbesEnded = 0;  // Probes that have had their outcome.
    // The hop being reported had its handle refused: hops ahead send nothing new until it has its
    // probe out, so that the handles they hold come free for it.
    BOOL m_bReportedWaitsForHandle = FALSE;
    BOOL m_bHandleRefused = FALSE;
    unsigned m_nWorkRunning = 0;  // Hops' work under way.
    // The hop being reported has work put off: hops ahead send nothing new until it is done.
    BOOL m_bHoldForWork = FALSE;

    friend class CTracePlanTest;
};
