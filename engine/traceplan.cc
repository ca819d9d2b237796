// SPDX-License-Identifier: MIT
#include "engine/traceplan.h"

#include <algorithm>
#include <array>
#include <exception>

namespace {

// The pauses before the hop being reported tries a refused handle again while nothing of its
// trace holds one; after the last, the trace ends. Another part of the program (a reverse lookup
// reading the hosts file) may hold the last descriptor for a moment.
constexpr std::array<unsigned, 5> kLoneRefusalPausesMs = {2, 4, 8, 16, 32};

// A router sends its destination-unreachables through a limit of its own: Linux allows a burst
// of five, then one a second. Once a trace has sent that many probes that reach a router that
// answers with an unreachable (its own hop's and those of the hops past it), that hop's further
// probes go no faster than the limit lets the router answer them, so that its row comes through
// as in a trace of one hop at a time, which spends three of the burst.
constexpr unsigned kUnreachableBurst = 5;
constexpr TRACETIME kUnreachableInterval = std::chrono::milliseconds(1050);

// The first probes of hops whose place is unknown go out one after another, the lowest first and
// each this long after the one below it. Hop threads begun together would otherwise race, and a
// hop above could reach a router that answers with unreachables before the hop at that router,
// spending the last of its limit (above) on a hop past it.
constexpr TRACETIME kFirstProbeGap = std::chrono::milliseconds(1);

// The hop that takes place `place` (from 1) of a window of `window` hops while no hop of a trace
// of `maxHops` hops is known to lie before the destination; 0 for none. Hops 1 and 2 come first:
// a router that answers with unreachables is then reached by hop 2's first probe before the far
// places' probes have spent its limit. Place i of the others below the last goes to hop
// i(i + 1) / 2 (6, 10, 15 with six places), the farthest it can lie so that once a router answers
// it, the hops between it and the place below fit in the places that come free; the last place
// goes to hop maxHops - window, so that once a router answers it the hops above it all go at once.
unsigned ScoutHop(unsigned place, unsigned window, unsigned maxHops) {
    if (place <= 2) {
        return place;
    }
    if (place < window) {
        return place * (place + 1) / 2;
    }
    const unsigned belowLast = (window - 1) * window / 2;
    return maxHops > belowLast + window ? maxHops - window : 0;
}

}  // namespace

BOOL CTracePlan::Init(const TRACESETUP& setup) {
    m_setup = setup;
    // No exception may leave the engine, and a hop thread never allocates: every hop's outcomes
    // have room for all its probes from here on.
    try {
        m_hops.assign(setup.nMaxHops, HOP{});
        for (HOP& hop : m_hops) {
            hop.outcomes.reserve(setup.dwProbesPerHop);
            hop.pathEnds.reserve(setup.dwProbesPerHop);
        }
    } catch (const std::exception&) {
        m_hops.clear();
        return FALSE;
    }
    return TRUE;
}

TRACETIME CTracePlan::StaleAfter() const {
    return std::max<TRACETIME>(
        m_setup.staleFloor, m_setup.nStaleFactor * std::chrono::milliseconds(m_dwLongestRoundTrip));
}

BOOL CTracePlan::BeyondDestination(unsigned ttl) const {
    for (unsigned h = m_nNext; h < ttl; ++h) {
        if (Hop(h).bSawDestination) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CTracePlan::FirstProbeSilent(const HOP& hop, TRACETIME now, TRACETIME staleAfter) const {
    if (hop.outcomes.empty()) {
        return hop.bProbeOut && now - hop.sent >= staleAfter;
    }
    return hop.outcomes.front().dwStatus != 0 && hop.bFirstWaitedLong;
}

CTracePlan::KNOWLEDGE CTracePlan::Knowledge(TRACETIME now) const {
    KNOWLEDGE known{m_nNext - 1, m_nNext - 1, FALSE, FALSE, kNever};
    const TRACETIME staleAfter = StaleAfter();
    unsigned silent = 0;
    for (unsigned ttl = m_nNext; ttl <= m_setup.nMaxHops; ++ttl) {
        const HOP& hop = Hop(ttl);
        known.bDestination = known.bDestination || hop.bSawDestination;
        if (!hop.outcomes.empty() && hop.outcomes.front().dwStatus == 0 &&
            hop.outcomes.front().dwAddress != m_setup.dwDestination && !hop.pathEnds.front()) {
            known.nRouterAnswered = ttl;
        } else if (FirstProbeSilent(hop, now, staleAfter)) {
            silent = ttl;
        } else if (hop.outcomes.empty() && hop.bProbeOut) {
            known.nextStale = std::min(known.nextStale, hop.sent + staleAfter);
        }
    }
    // A silent hop before one a router answered is a silent router; only silence past every
    // router's answer may be the destination's.
    known.bSilence = silent > known.nRouterAnswered;
    known.nBefore = std::max(silent, known.nRouterAnswered);
    return known;
}

CTracePlan::NEXTPROBE CTracePlan::NextProbe(unsigned ttl, TRACETIME now, TRACETIME* retryAt) const {
    if (m_bStopped || BeyondDestination(ttl)) {
        return kLeave;
    }
    const HOP& hop = Hop(ttl);
    if (now < hop.pauseUntil) {
        *retryAt = std::min(*retryAt, hop.pauseUntil);
        return kWaitToSend;
    }
    if (ttl == m_nNext) {
        // The hop being reported sends a probe only once the trace has asked for it, that is
        // once OnProbe has accepted the one before, so that a cancel stops that hop exactly where
        // a sequential trace would stop. A refused handle is tried again when nothing else of
        // the trace holds one, or one has come free since.
        if (hop.outcomes.size() >= m_dwWanted) {
            return kWaitToSend;
        }
        if (hop.bHandleRefused && m_nProbesOut > 0 && m_dwProbesEnded == hop.dwEndedAtRefusal) {
            return kWaitToSend;
        }
        return kSendNow;
    }
    if (m_bReportedWaitsForHandle || m_bHoldForWork || hop.bHandleRefused) {
        return kWaitToSend;
    }
    if (hop.nSent == 0) {
        const unsigned before = Knowledge(now).nBefore;
        for (unsigned h = ttl - 1; h > before && h >= m_nNext; --h) {
            const HOP& lower = Hop(h);
            if (!lower.Started()) {
                continue;
            }
            if (lower.nSent == 0) {
                return kWaitToSend;
            }
            if (now < lower.firstSent + kFirstProbeGap) {
                *retryAt = std::min(*retryAt, lower.firstSent + kFirstProbeGap);
                return kWaitToSend;
            }
            break;
        }
    }
    if (!hop.bSawDestination) {
        return kSendNow;
    }
    // A hop that the destination has answered sends more only once every hop before it, from the
    // one being reported, is known not to be the destination's: answered by a router or
    // unanswered, or silent past the stale interval. Otherwise its further probes would go past
    // the destination.
    const KNOWLEDGE known = Knowledge(now);
    const TRACETIME staleAfter = StaleAfter();
    NEXTPROBE next = kSendNow;
    for (unsigned h = m_nNext; h < ttl; ++h) {
        const HOP& before = Hop(h);
        if (h <= known.nRouterAnswered || !before.outcomes.empty() ||
            FirstProbeSilent(before, now, staleAfter)) {
            continue;
        }
        next = kWaitToSend;
        if (before.bProbeOut) {
            *retryAt = std::min(*retryAt, before.sent + staleAfter);
        }
    }
    return next;
}

void CTracePlan::Await(unsigned ttl, DWORD number) {
    if (m_nNext != ttl) {
        // A hop whose handle was refused while it was ahead is now the one being reported: the
        // hops ahead of it hold back until it has its probe out.
        m_nNext = ttl;
        m_bReportedWaitsForHandle = Hop(ttl).bHandleRefused;
        m_bHoldForWork = FALSE;
    }
    m_dwWanted = number;
    m_bAwaitWork = FALSE;
}

void CTracePlan::AwaitWork() {
    m_bAwaitWork = TRUE;
}

BOOL CTracePlan::WorkDue(unsigned ttl) const {
    const HOP& hop = Hop(ttl);
    return m_setup.bHopWork && !m_bStopped && ttl >= m_nNext && hop.work == HOP::kWorkNone &&
           hop.AllAnswered(m_setup.dwProbesPerHop);
}

void CTracePlan::HopsToBegin(TRACETIME now, HOPSTARTS* starts) const {
    starts->nCount = 0;
    auto add = [starts](unsigned ttl) { starts->hops[starts->nCount++] = ttl; };
    const KNOWLEDGE known = Knowledge(now);
    const DWORD probes = m_setup.dwProbesPerHop;
    const unsigned last = m_setup.nMaxHops;
    TRACETIME retryAt = kNever;

    // The hops planned by this call count as started: the caller stops at the first that does not
    // begin, so each one planned after it is planned as if those before it had.
    std::array<bool, 256> planned{};
    auto started = [&](unsigned ttl) { return planned[ttl] || Hop(ttl).Started(); };
    auto begin = [&](unsigned ttl) {
        add(ttl);
        planned[ttl] = TRUE;
    };

    // The hop being reported always goes on, on the trace's thread when no thread begins for it.
    const HOP& current = Hop(m_nNext);
    if (current.state == HOP::kIdle && !current.bProbeHere && !current.bSendFailed &&
        !current.Finished(probes) && NextProbe(m_nNext, now, &retryAt) == kSendNow) {
        begin(m_nNext);
    }
    starts->nGoOnPast = starts->nCount;
    if (m_bReportedWaitsForHandle || m_bHoldForWork) {
        return;
    }

    // Hops ahead whose thread ended before they were done go on when they may: the destination
    // answered a hop before them, which a later probe of that hop then no longer confirmed.
    for (unsigned ttl = m_nNext + 1; ttl <= last; ++ttl) {
        const HOP& hop = Hop(ttl);
        if (hop.state == HOP::kIdle && !hop.outcomes.empty() && !hop.Finished(probes) &&
            NextProbe(ttl, now, &retryAt) == kSendNow) {
            begin(ttl);
        }
    }
    starts->nGoOnPast = starts->nCount;

    // Hops up to `free` lie before the destination: they all go. The hops after it whose place
    // is unknown count against the window, the one being reported among them.
    const unsigned free = std::max(known.nBefore, m_nNext - 1);
    unsigned counted = 0;
    unsigned lowestIdle = 0;
    for (unsigned ttl = free + 1; ttl <= last; ++ttl) {
        if (started(ttl)) {
            ++counted;
        } else if (lowestIdle == 0) {
            lowestIdle = ttl;
        }
    }
    for (unsigned ttl = m_nNext + 1; ttl <= free; ++ttl) {
        if (started(ttl)) {
            continue;
        }
        if (BeyondDestination(ttl)) {
            return;
        }
        begin(ttl);
    }
    if (lowestIdle == 0) {
        return;
    }
    // Whether `ttl` may begin: with it, no more than the window's hops of unknown place are out,
    // and one fewer while the lowest hop of unknown place, just after `free`, is not probed yet.
    // The destination is at that hop or beyond it, so every hop out but that one may lie beyond
    // the destination: the window's hops less one are what the trace may spend there.
    auto mayStart = [&](unsigned ttl) {
        const BOOL lowestOut = ttl == free + 1 || started(free + 1);
        return counted + 1 + (lowestOut ? 0 : 1) <= m_setup.nWindow;
    };
    if (known.bSilence && !known.bDestination && lowestIdle < last && !started(last)) {
        // Silence may be a silent stretch of routers or a destination that drops echo requests.
        // The last hop tells which: the destination answers it, or a router does, or it stays
        // silent too, in which case every hop is taken to lie before the destination and all of
        // them wait out their time-outs together. The hops in between wait for its place.
        if (!mayStart(last)) {
            return;
        }
        begin(last);
        ++counted;
    }
    if (free == 0) {
        // Nothing is known yet of where the destination lies: the places go to hops spread over
        // the trace, each hop further on that a router answers bringing every hop before it in
        // at once.
        for (unsigned place = 1; place <= m_setup.nWindow; ++place) {
            const unsigned ttl = ScoutHop(place, m_setup.nWindow, last);
            if (ttl == 0 || ttl > last || started(ttl)) {
                continue;
            }
            if (BeyondDestination(ttl) || !mayStart(ttl)) {
                break;
            }
            begin(ttl);
            ++counted;
        }
    }
    for (unsigned ttl = lowestIdle; ttl <= last; ++ttl) {
        if (started(ttl)) {
            continue;
        }
        if (BeyondDestination(ttl) || !mayStart(ttl)) {
            break;
        }
        begin(ttl);
        ++counted;
    }
}

void CTracePlan::HopBegun(unsigned ttl, BOOL bBegun) {
    HOP& hop = Hop(ttl);
    if (bBegun) {
        hop.state = HOP::kRunning;
    } else if (ttl == m_nNext) {
        hop.bProbeHere = TRUE;
    }
}

CTracePlan::TRACEACTION CTracePlan::TraceStep(TRACETIME now, TRACETIME* wakeAt) {
    HOP& hop = Hop(m_nNext);
    *wakeAt = kNever;
    if (m_bAwaitWork) {
        if (!m_setup.bHopWork || hop.work == HOP::kWorkDone) {
            m_bHoldForWork = FALSE;
            return kTraceTake;
        }
        if (hop.work == HOP::kWorkNone && hop.state != HOP::kRunning) {
            // No thread is left to do it: the trace does, now or, short of handles, when quiet.
            if (!m_bHandleRefused) {
                return kTraceWorkHere;
            }
            hop.work = HOP::kWorkPutOff;
        }
        if (hop.work == HOP::kWorkPutOff || hop.work == HOP::kWorkAgain) {
            // Work put off for want of handles is done as a trace of one hop at a time does it:
            // with none of the trace's probes out.
            m_bHoldForWork = TRUE;
            if (m_nProbesOut == 0 && m_nWorkRunning == 0) {
                return kTraceWorkHere;
            }
        }
        return kTraceWait;
    }
    if (hop.outcomes.size() >= m_dwWanted) {
        return kTraceTake;
    }
    if (hop.bSendFailed) {
        return kTraceFail;
    }
    *wakeAt = Knowledge(now).nextStale;
    if (hop.state == HOP::kIdle && !hop.Finished(m_setup.dwProbesPerHop)) {
        // A hop that waits to try a refused handle again looks again then.
        TRACETIME retryAt = kNever;
        const NEXTPROBE next = NextProbe(m_nNext, now, &retryAt);
        *wakeAt = std::min(*wakeAt, retryAt);
        if (hop.bProbeHere && next == kSendNow) {
            return kTraceProbeHere;
        }
    }
    return kTraceWait;
}

void CTracePlan::OutcomeOf(PROBEINFO* probe, BOOL* pbPathEnds) const {
    const PROBEINFO& outcome = Hop(m_nNext).outcomes[m_dwWanted - 1];
    if (pbPathEnds != nullptr) {
        *pbPathEnds = Hop(m_nNext).pathEnds[m_dwWanted - 1];
    }
    if (outcome.dwStatus == 0) {
        probe->dwAddress = outcome.dwAddress;
        probe->dwRoundTrip = outcome.dwRoundTrip;
    } else {
        probe->dwStatus = outcome.dwStatus;
    }
}

DWORD CTracePlan::SendError() const {
    return Hop(m_nNext).dwSendError;
}

BOOL CTracePlan::WorkBegun() {
    HOP& hop = Hop(m_nNext);
    const BOOL lastTry = hop.work == HOP::kWorkAgain;
    hop.work = HOP::kWorkRunning;
    ++m_nWorkRunning;
    return lastTry;
}

void CTracePlan::WorkEnded(unsigned ttl, BOOL bDone, BOOL bLastTry) {
    HOP& hop = Hop(ttl);
    --m_nWorkRunning;
    hop.work = bDone || bLastTry || !m_bHandleRefused ? HOP::kWorkDone : HOP::kWorkAgain;
}

CTracePlan::HOPACTION CTracePlan::HopStep(unsigned ttl, TRACETIME now, BOOL bHere,
                                          TRACETIME* wakeAt) {
    HOP& hop = Hop(ttl);
    hop.state = HOP::kRunning;
    *wakeAt = kNever;
    HOPACTION action = kHopSend;
    if (hop.bSendFailed || hop.Finished(m_setup.dwProbesPerHop) || ttl < m_nNext) {
        action = kHopDone;
        if (WorkDue(ttl)) {
            // The hop's work goes where its probes went, unless the trace is short of handles:
            // the work might then take a descriptor that a probe needs, or find none itself.
            if (m_bHandleRefused) {
                hop.work = HOP::kWorkPutOff;
            } else {
                hop.work = HOP::kWorkRunning;
                ++m_nWorkRunning;
                return kHopWork;
            }
        }
    } else {
        switch (NextProbe(ttl, now, wakeAt)) {
            case kLeave:
                action = kHopLeave;
                break;
            case kWaitToSend:
                action = bHere && now >= hop.pauseUntil ? kHopLeave : kHopWait;
                break;
            case kSendNow:
                break;
        }
    }
    if (action == kHopDone) {
        hop.state = HOP::kDone;
    } else if (action == kHopLeave) {
        hop.state = HOP::kIdle;
    }
    if (action == kHopDone || action == kHopLeave) {
        hop.bProbeHere = FALSE;
    }
    return action;
}

void CTracePlan::ProbeGoing(unsigned ttl, TRACETIME now) {
    HOP& hop = Hop(ttl);
    hop.bSentReported = ttl == m_nNext;
    hop.bSentOthersOut = m_nProbesOut != 0;
    hop.dwSentEndedBefore = m_dwProbesEnded;
    hop.sent = now;
    hop.bProbeOut = TRUE;
    if (hop.nSent++ == 0) {
        hop.firstSent = now;
    }
    ++m_nProbesOut;
}

void CTracePlan::ProbeReturned(unsigned ttl, const PROBEOUTCOME& outcome, TRACETIME now) {
    HOP& hop = Hop(ttl);
    --m_nProbesOut;
    hop.bProbeOut = FALSE;
    if (!outcome.bSent) {
        m_bHandleRefused = TRUE;
        if (hop.bSentReported && !hop.bSentOthersOut && m_nProbesOut == 0 &&
            m_dwProbesEnded == hop.dwSentEndedBefore) {
            // Nothing of the trace held a handle: a sequential trace would have met this refusal
            // too, unless it passes within a few short pauses.
            if (hop.nLoneRefusals < kLoneRefusalPausesMs.size()) {
                hop.pauseUntil =
                    now + std::chrono::milliseconds(kLoneRefusalPausesMs[hop.nLoneRefusals++]);
                return;
            }
            hop.bSendFailed = TRUE;
            hop.dwSendError = outcome.dwError;
            return;
        }
        // Other probes held handles, which a sequential trace would not have had out: no failure
        // of the trace. The hop tries again once it is the one being reported and a handle has
        // come free.
        hop.bHandleRefused = TRUE;
        hop.dwEndedAtRefusal = m_dwProbesEnded;
        if (ttl == m_nNext) {
            m_bReportedWaitsForHandle = TRUE;
        }
        return;
    }
    ++m_dwProbesEnded;
    hop.bHandleRefused = FALSE;
    hop.nLoneRefusals = 0;
    if (ttl == m_nNext) {
        m_bReportedWaitsForHandle = FALSE;
    }
    const BOOL first = hop.outcomes.empty();
    hop.outcomes.push_back(outcome.probe);
    hop.pathEnds.push_back(outcome.probe.dwStatus == 0 && outcome.bPathEnds);
    if (hop.pathEnds.back()) {
        unsigned reachingIt = 0;
        for (unsigned h = ttl; h <= m_setup.nMaxHops; ++h) {
            reachingIt += Hop(h).nSent;
        }
        if (reachingIt >= kUnreachableBurst) {
            hop.pauseUntil = std::max(hop.pauseUntil, now + kUnreachableInterval);
        }
    }
    if (outcome.probe.dwStatus == 0) {
        m_dwLongestRoundTrip = std::max(m_dwLongestRoundTrip, outcome.probe.dwRoundTrip);
        if (outcome.probe.dwAddress == m_setup.dwDestination || outcome.bPathEnds) {
            hop.bSawDestination = TRUE;
        }
    } else if (first && now - hop.sent >= StaleAfter()) {
        hop.bFirstWaitedLong = TRUE;
    }
}
