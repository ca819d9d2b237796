// SPDX-License-Identifier: MIT
#include "engine/hopscheduler.h"

#include <array>
#include <memory>
#include <new>

#include "platform/thread.h"

std::atomic<unsigned> g_nHopThreads{0};

BOOL TRACESTATE::BeyondDestination(unsigned ttl) const {
    for (unsigned h = nNext; h < ttl; ++h) {
        if (hops[h - 1].bSawDestination) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL TRACESTATE::FirstProbeSilent(const HOPPROBING& hop, Clock::time_point now,
                                  Clock::duration staleAfter) const {
    if (hop.outcomes.empty()) {
        return hop.bProbeOut && now - hop.sent >= staleAfter;
    }
    return hop.outcomes.front().dwStatus != 0 && hop.bFirstWaitedLong;
}

PATHKNOWLEDGE TRACESTATE::Knowledge(Clock::time_point now) const {
    PATHKNOWLEDGE known{nNext - 1, nNext - 1, FALSE, FALSE, Clock::time_point::max()};
    const Clock::duration staleAfter = StaleAfter();
    unsigned silent = 0;
    for (unsigned ttl = nNext; ttl <= nMaxHops; ++ttl) {
        const HOPPROBING& hop = hops[ttl - 1];
        known.bDestination = known.bDestination || hop.bSawDestination;
        if (!hop.outcomes.empty() && hop.outcomes.front().dwStatus == 0 &&
            hop.outcomes.front().dwAddress != dwDestination) {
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

TRACESTATE::NEXTPROBE TRACESTATE::NextProbe(unsigned ttl, Clock::time_point now,
                                            Clock::time_point* retryAt) const {
    *retryAt = Clock::time_point::max();
    if (bStopped || BeyondDestination(ttl)) {
        return kLeave;
    }
    const HOPPROBING& hop = hops[ttl - 1];
    if (ttl == nNext) {
        // The hop being reported sends a probe only once the trace has asked for it, that is
        // once OnProbe has accepted the one before, so that a cancel stops that hop exactly where
        // a sequential trace would stop. A refused handle is tried again when nothing else of
        // the trace holds one, or one has come free since.
        if (hop.outcomes.size() >= dwWanted) {
            return kWaitToSend;
        }
        if (hop.bHandleRefused && nProbesOut > 0 && dwProbesEnded == hop.dwEndedAtRefusal) {
            return kWaitToSend;
        }
        return kSendNow;
    }
    if (bReportedWaitsForHandle || hop.bHandleRefused) {
        return kWaitToSend;
    }
    if (!hop.bSawDestination) {
        return kSendNow;
    }
    const PATHKNOWLEDGE known = Knowledge(now);
    const Clock::duration staleAfter = StaleAfter();
    NEXTPROBE next = kSendNow;
    for (unsigned h = nNext; h < ttl; ++h) {
        const HOPPROBING& before = hops[h - 1];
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

namespace {

// The pauses before the hop being reported tries a refused handle again while nothing of its
// trace holds one; after the last, the trace ends.
constexpr std::array<unsigned, 5> kLoneRefusalPausesMs = {2, 4, 8, 16, 32};

// Sends the probes of hop `ttl` that are still to go, one after another, until the hop is done
// (every probe sent, or one unanswered or unsent) or the trace no longer wants them, waiting
// whenever TRACESTATE::NextProbe says so. A handle refused while other probes of the trace hold
// theirs is no failure of the trace: a sequential trace, with no other probe out, would have
// had it. `bInline`: run on the trace's own thread, which returns instead of waiting.
// REQUIRES: the hop's state was set to running by whoever started this.
void ProbeHop(const std::shared_ptr<TRACESTATE>& trace, unsigned ttl, BOOL bInline) {
    std::unique_lock<std::mutex> lock(trace->mutex);
    HOPPROBING& hop = trace->hops[ttl - 1];
    for (;;) {
        if (hop.Finished(trace->dwProbesPerHop) || ttl < trace->nNext) {
            hop.state = HOPPROBING::kDone;
            break;
        }
        Clock::time_point retryAt;
        const TRACESTATE::NEXTPROBE next = trace->NextProbe(ttl, Clock::now(), &retryAt);
        if (next == TRACESTATE::kLeave) {
            hop.state = HOPPROBING::kIdle;
            break;
        }
        if (next == TRACESTATE::kWaitToSend) {
            if (bInline) {
                hop.state = HOPPROBING::kIdle;
                break;
            }
            if (retryAt == Clock::time_point::max()) {
                trace->changed.wait(lock);
            } else {
                trace->changed.wait_until(lock, retryAt);
            }
            continue;
        }
        const BOOL reported = ttl == trace->nNext;
        const BOOL othersOut = trace->nProbesOut != 0;
        const DWORD endedBefore = trace->dwProbesEnded;
        hop.sent = Clock::now();
        hop.bProbeOut = TRUE;
        ++trace->nProbesOut;
        // The trace learns when this probe will have waited long.
        trace->changed.notify_all();
        const DWORD destination = trace->dwDestination;
        const DWORD timeoutMs = trace->dwTimeoutMs;
        lock.unlock();
        // Every probe of a trace has 32 bytes of data.
        PROBEINFO outcome{};
        const BOOL sentOk =
            trace->pfnSendProbe(destination, &outcome, static_cast<BYTE>(ttl), timeoutMs, 32);
        const DWORD error = GetLastError();
        lock.lock();
        --trace->nProbesOut;
        hop.bProbeOut = FALSE;
        // A refused hop may be waiting for this probe to give its handle back.
        trace->changed.notify_all();
        if (!sentOk) {
            trace->bHandleRefused = TRUE;
            if (reported && !othersOut && trace->nProbesOut == 0 &&
                trace->dwProbesEnded == endedBefore) {
                // Nothing of the trace held a handle. Another part of the program may hold the
                // last descriptor for a moment (a reverse lookup reading the hosts file), so the
                // handle is tried a few times more, after short pauses, before the trace ends.
                if (hop.nLoneRefusals < kLoneRefusalPausesMs.size()) {
                    const Clock::time_point until =
                        Clock::now() +
                        std::chrono::milliseconds(kLoneRefusalPausesMs[hop.nLoneRefusals++]);
                    trace->changed.wait_until(lock, until, [&] { return trace->bStopped != 0; });
                    continue;
                }
                hop.bSendFailed = TRUE;
                hop.dwSendError = error;
                hop.state = HOPPROBING::kDone;
                break;
            }
            hop.bHandleRefused = TRUE;
            hop.dwEndedAtRefusal = trace->dwProbesEnded;
            if (reported) {
                trace->bReportedWaitsForHandle = TRUE;
            }
            continue;
        }
        ++trace->dwProbesEnded;
        hop.bHandleRefused = FALSE;
        hop.nLoneRefusals = 0;
        if (ttl == trace->nNext) {
            trace->bReportedWaitsForHandle = FALSE;
        }
        const BOOL first = hop.outcomes.empty();
        hop.outcomes.push_back(outcome);
        if (outcome.dwStatus == 0) {
            trace->dwLongestRoundTrip = std::max(trace->dwLongestRoundTrip, outcome.dwRoundTrip);
            if (outcome.dwAddress == destination) {
                hop.bSawDestination = TRUE;
            }
        } else if (first && Clock::now() - hop.sent >= trace->StaleAfter()) {
            hop.bFirstWaitedLong = TRUE;
        }
    }
    trace->changed.notify_all();
}

struct HOPTHREADPARAM {
    std::shared_ptr<TRACESTATE> trace;
    unsigned ttl;
};

UINT HopThreadProc(void* param) {
    std::unique_ptr<HOPTHREADPARAM> owned(static_cast<HOPTHREADPARAM*>(param));
    ProbeHop(owned->trace, owned->ttl, FALSE);
    owned.reset();
    g_nHopThreads.fetch_sub(1);
    return 0;
}

// The hop that takes place `place` (from 1) of a window of `window` hops while no hop of a trace
// of `maxHops` hops is known to lie before the destination; 0 for none.
//
// Place i below the last goes to hop i(i + 1) / 2: 1, 3, 6, 10, 15 with six places. That is the
// farthest each can lie so that once a router answers one of them, the hops between it and the
// next fit in the places it and the ones below give up: i - 1 hops lie between place i - 1 and
// place i, and i - 1 places come free. The last place goes to hop maxHops - window, so that once a
// router answers it the window's hops above it, to the last hop, all go at once. Hop k answers
// after about RTT(k), so a trace of 30 hops is out to its last hop after about RTT(24), where
// places next to each other would have it wait for the round trips of hops 6, 12, 18 and 24 one
// after the other. The price is paid on short paths: the far hops beyond a near destination keep
// their places (they may lie just past it), so the hops up to it share the places that are left.
// The README's "Performance" gives the figures, measured and modelled.
unsigned ScoutHop(unsigned place, unsigned window, unsigned maxHops) {
    if (place < window) {
        return place * (place + 1) / 2;
    }
    const unsigned belowLast = (window - 1) * window / 2;
    return maxHops > belowLast + window ? maxHops - window : 0;
}

}  // namespace

BOOL CHopScheduler::StartHop(const std::shared_ptr<TRACESTATE>& trace, unsigned ttl) {
    std::unique_ptr<HOPTHREADPARAM> param(new (std::nothrow) HOPTHREADPARAM{trace, ttl});
    if (param == nullptr) {
        return FALSE;
    }
    trace->hops[ttl - 1].state = HOPPROBING::kRunning;
    platform::HTHREAD thread = nullptr;
    g_nHopThreads.fetch_add(1);
    if (!m_tracer.BeginThread(ttl, HopThreadProc, param.get(), &thread)) {
        g_nHopThreads.fetch_sub(1);
        trace->hops[ttl - 1].state = HOPPROBING::kIdle;
        return FALSE;
    }
    param.release();
    // The hop thread ends by itself; it may outlive the trace, and holds nothing of it but the
    // shared state.
    platform::DetachThread(thread);
    return TRUE;
}

CHopScheduler::~CHopScheduler() {
    std::lock_guard<std::mutex> lock(m_trace->mutex);
    m_trace->bStopped = TRUE;
    m_trace->changed.notify_all();
}

BOOL CHopScheduler::WaitForProbe(unsigned ttl, DWORD number, PROBEINFO* probe) {
    std::unique_lock<std::mutex> lock(m_trace->mutex);
    HOPPROBING& hop = m_trace->hops[ttl - 1];
    if (m_trace->nNext != ttl) {
        // A hop whose handle was refused while it was ahead is now the one being reported: the
        // hops ahead of it hold back until it has its probe out.
        m_trace->nNext = ttl;
        m_trace->bReportedWaitsForHandle = hop.bHandleRefused;
    }
    m_trace->dwWanted = number;
    // The current hop's thread may be waiting for leave to send this probe, and threads of hops
    // the trace has passed may end.
    m_trace->changed.notify_all();
    for (;;) {
        if (hop.outcomes.size() >= number) {
            const PROBEINFO& outcome = hop.outcomes[number - 1];
            if (outcome.dwStatus == 0) {
                probe->dwAddress = outcome.dwAddress;
                probe->dwRoundTrip = outcome.dwRoundTrip;
            } else {
                probe->dwStatus = outcome.dwStatus;
            }
            // The reported hop moves on, which may let more hops start.
            StartHops(nullptr);
            return TRUE;
        }
        if (hop.bSendFailed) {
            // Set once the lock is let go, which on Windows may clear the code.
            const DWORD error = hop.dwSendError;
            lock.unlock();
            SetLastError(error);
            return FALSE;
        }
        BOOL probeHere = FALSE;
        const Clock::time_point wakeAt = StartHops(&probeHere);
        if (Announce(lock)) {
            continue;
        }
        if (probeHere) {
            // No thread could be started for the current hop: it is probed here.
            hop.state = HOPPROBING::kRunning;
            lock.unlock();
            ProbeHop(m_trace, ttl, TRUE);
            lock.lock();
            continue;
        }
        if (wakeAt == Clock::time_point::max()) {
            m_trace->changed.wait(lock);
        } else {
            m_trace->changed.wait_until(lock, wakeAt);
        }
    }
}

BOOL CHopScheduler::Announce(std::unique_lock<std::mutex>& lock) {
    TRACESTATE& trace = *m_trace;
    if (trace.bHandleRefused && !trace.bRefusalAnnounced) {
        trace.bRefusalAnnounced = TRUE;
        lock.unlock();
        m_tracer.OnHandleRefused();
        lock.lock();
        return TRUE;
    }
    for (unsigned ttl = trace.nNext + 1; ttl <= trace.nMaxHops; ++ttl) {
        HOPPROBING& hop = trace.hops[ttl - 1];
        if (hop.bAnnounced || hop.outcomes.size() < trace.dwProbesPerHop ||
            !std::all_of(hop.outcomes.begin(), hop.outcomes.end(),
                         [](const PROBEINFO& o) { return o.dwStatus == 0; })) {
            continue;
        }
        hop.bAnnounced = TRUE;
        const DWORD address = hop.outcomes.back().dwAddress;
        lock.unlock();
        m_tracer.OnHopAnswered(ttl, address);
        lock.lock();
        return TRUE;
    }
    return FALSE;
}

Clock::time_point CHopScheduler::StartHops(BOOL* pbProbeHere) {
    TRACESTATE& trace = *m_trace;
    const Clock::time_point now = Clock::now();
    const PATHKNOWLEDGE known = trace.Knowledge(now);
    Clock::time_point wakeAt = known.nextStale;
    Clock::time_point retryAt;

    // The hop being reported always goes on, here if no thread can start for it.
    HOPPROBING& current = trace.hops[trace.nNext - 1];
    if (current.state == HOPPROBING::kIdle && !current.bSendFailed &&
        !current.Finished(trace.dwProbesPerHop) &&
        trace.NextProbe(trace.nNext, now, &retryAt) == TRACESTATE::kSendNow &&
        !StartHop(m_trace, trace.nNext) && pbProbeHere != nullptr) {
        *pbProbeHere = TRUE;
    }
    // A hop that the caller is to probe itself counts as started: no thread may be tried for it
    // again below, since a start refused for want of threads can succeed a moment later, and the
    // hop would then be probed twice, on its thread and on the caller's.
    const unsigned probedHere = pbProbeHere != nullptr && *pbProbeHere ? trace.nNext : 0;
    auto started = [&](unsigned ttl) { return ttl == probedHere || trace.hops[ttl - 1].Started(); };
    if (trace.bReportedWaitsForHandle) {
        return wakeAt;
    }

    // Hops ahead whose thread ended before they were done go on when they may: the destination
    // answered a hop before them, which a later probe of that hop then no longer confirmed.
    for (unsigned ttl = trace.nNext + 1; ttl <= trace.nMaxHops; ++ttl) {
        HOPPROBING& hop = trace.hops[ttl - 1];
        if (hop.state == HOPPROBING::kIdle && !hop.outcomes.empty() &&
            !hop.Finished(trace.dwProbesPerHop) &&
            trace.NextProbe(ttl, now, &retryAt) == TRACESTATE::kSendNow) {
            StartHop(m_trace, ttl);
        }
    }

    // Hops up to `free` lie before the destination: they all go. The hops after it whose place
    // is unknown count against the window, the one being reported among them.
    const unsigned free = std::max(known.nBefore, trace.nNext - 1);
    unsigned counted = 0;
    unsigned lowestIdle = 0;
    for (unsigned ttl = free + 1; ttl <= trace.nMaxHops; ++ttl) {
        if (started(ttl)) {
            ++counted;
        } else if (lowestIdle == 0) {
            lowestIdle = ttl;
        }
    }
    for (unsigned ttl = trace.nNext + 1; ttl <= free; ++ttl) {
        if (started(ttl)) {
            continue;
        }
        if (trace.BeyondDestination(ttl) || !StartHop(m_trace, ttl)) {
            return wakeAt;
        }
    }
    if (lowestIdle == 0) {
        return wakeAt;
    }
    // Whether `ttl` may start: with it, no more than the window's hops of unknown place are out,
    // and one fewer while the lowest hop of unknown place, just after `free`, is not probed yet.
    // The destination is at that hop or beyond it, so every hop out but that one may lie beyond
    // the destination: the window's hops less one are what the trace may spend there.
    auto mayStart = [&](unsigned ttl) {
        const BOOL lowestOut = ttl == free + 1 || started(free + 1);
        return counted + 1 + (lowestOut ? 0 : 1) <= m_nWindow;
    };
    const unsigned last = trace.nMaxHops;
    if (known.bSilence && !known.bDestination && lowestIdle < last && !started(last)) {
        // Silence may be a silent stretch of routers or a destination that drops echo requests.
        // The last hop tells which: the destination answers it, or a router does, or it stays
        // silent too, in which case every hop is taken to lie before the destination and all of
        // them wait out their time-outs together. The hops in between wait for its place.
        if (!mayStart(last) || !StartHop(m_trace, last)) {
            return wakeAt;
        }
        ++counted;
    }
    if (free == 0) {
        // Nothing is known yet of where the destination lies: the places go to hops spread over
        // the trace (see ScoutHop), each hop further on that a router answers bringing every hop
        // before it in at once.
        for (unsigned place = 1; place <= m_nWindow; ++place) {
            const unsigned ttl = ScoutHop(place, m_nWindow, last);
            if (ttl == 0 || ttl > last || started(ttl)) {
                continue;
            }
            if (trace.BeyondDestination(ttl) || !mayStart(ttl)) {
                break;
            }
            if (!StartHop(m_trace, ttl)) {
                return wakeAt;
            }
            ++counted;
        }
    }
    for (unsigned ttl = lowestIdle; ttl <= last; ++ttl) {
        if (started(ttl)) {
            continue;
        }
        if (trace.BeyondDestination(ttl) || !mayStart(ttl) || !StartHop(m_trace, ttl)) {
            break;
        }
        ++counted;
    }
    return wakeAt;
}
