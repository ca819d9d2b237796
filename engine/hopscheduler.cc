#include "engine/hopscheduler.h"

#include <memory>
#include <new>

#include "platform/thread.h"

std::atomic<unsigned> g_nHopThreads{0};

namespace {

// Sends the probes of hop `ttl` that are still to go, one after another, until the hop is done
// (every probe sent, or one unanswered or unsent) or the trace no longer wants them. The hop the
// trace is reporting sends a probe only once the trace has asked for it, that is once OnProbe
// has accepted the one before, so that a cancel stops that hop exactly where a sequential trace
// would stop; hops ahead of it send their probes back to back. `bInline`: run on the trace's own
// thread, which returns instead of waiting for the trace.
// REQUIRES: the hop's state was set to running by whoever started this.
void ProbeHop(const std::shared_ptr<TRACESTATE>& trace, unsigned ttl, BOOL bInline) {
    std::unique_lock<std::mutex> lock(trace->mutex);
    HOPPROBING& hop = trace->hops[ttl - 1];
    for (;;) {
        const size_t sent = hop.outcomes.size();
        if (sent == trace->dwProbesPerHop || (sent > 0 && !hop.outcomes.back().bAnswered) ||
            ttl < trace->nNext) {
            hop.state = HOPPROBING::kDone;
            break;
        }
        if (trace->bStopped || trace->BeyondDestination(ttl)) {
            hop.state = HOPPROBING::kIdle;
            break;
        }
        if (ttl == trace->nNext && sent >= trace->dwWanted) {
            if (bInline) {
                hop.state = HOPPROBING::kIdle;
                break;
            }
            trace->changed.wait(lock);
            continue;
        }
        hop.sent = Clock::now();
        const DWORD destination = trace->dwDestination;
        const DWORD timeoutMs = trace->dwTimeoutMs;
        lock.unlock();
        ECHOOUTCOME outcome;
        const BOOL sentOk = SendEcho(destination, static_cast<BYTE>(ttl), timeoutMs, 32, &outcome);
        const DWORD error = GetLastError();
        lock.lock();
        if (!sentOk) {
            hop.bSendFailed = TRUE;
            hop.dwSendError = error;
            hop.state = HOPPROBING::kDone;
            break;
        }
        hop.outcomes.push_back(outcome);
        if (Clock::now() - hop.sent >= trace->StaleAfter()) {
            hop.bWaitedLong = TRUE;
        }
        if (outcome.bAnswered) {
            trace->dwLongestRoundTrip = std::max(trace->dwLongestRoundTrip, outcome.dwRoundTrip);
            if (outcome.dwAddress == destination) {
                hop.bSawDestination = TRUE;
            }
        }
        trace->changed.notify_all();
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

// Starts hop `ttl` on a thread of its own. FALSE when no thread could start, in which case the
// hop stays idle.
// REQUIRES: the trace's mutex is held and the hop is idle.
BOOL StartHop(const std::shared_ptr<TRACESTATE>& trace, unsigned ttl) {
    std::unique_ptr<HOPTHREADPARAM> param(new (std::nothrow) HOPTHREADPARAM{trace, ttl});
    if (param == nullptr) {
        return FALSE;
    }
    trace->hops[ttl - 1].state = HOPPROBING::kRunning;
    platform::HTHREAD thread = nullptr;
    g_nHopThreads.fetch_add(1);
    if (!platform::StartThread(HopThreadProc, param.get(), &thread)) {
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

}  // namespace

CHopScheduler::~CHopScheduler() {
    std::lock_guard<std::mutex> lock(m_trace->mutex);
    m_trace->bStopped = TRUE;
    m_trace->changed.notify_all();
}

BOOL CHopScheduler::WaitForProbe(unsigned ttl, DWORD number, ECHOOUTCOME* outcome) {
    std::unique_lock<std::mutex> lock(m_trace->mutex);
    m_trace->nNext = ttl;
    m_trace->dwWanted = number;
    // The current hop's thread may be waiting for leave to send this probe.
    m_trace->changed.notify_all();
    HOPPROBING& hop = m_trace->hops[ttl - 1];
    for (;;) {
        if (hop.outcomes.size() >= number) {
            *outcome = hop.outcomes[number - 1];
            // The reported hop moves on, which may free the window.
            StartHops();
            return TRUE;
        }
        if (hop.bSendFailed) {
            SetLastError(hop.dwSendError);
            return FALSE;
        }
        const Clock::time_point wakeAt = StartHops();
        if (hop.state == HOPPROBING::kIdle) {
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

Clock::time_point CHopScheduler::StartHops() {
    TRACESTATE& trace = *m_trace;
    const Clock::time_point now = Clock::now();
    const Clock::duration staleAfter = trace.StaleAfter();
    Clock::time_point wakeAt = Clock::time_point::max();
    unsigned counted = 0;
    for (unsigned ttl = trace.nNext; ttl <= m_nMaxHops; ++ttl) {
        HOPPROBING& hop = trace.hops[ttl - 1];
        if (hop.state == HOPPROBING::kIdle) {
            if (ttl != trace.nNext && (counted >= m_nWindow || trace.BeyondDestination(ttl))) {
                break;
            }
            if (!StartHop(m_trace, ttl)) {
                // Without threads the hops are probed one by one on the trace's thread.
                break;
            }
            hop.sent = now;
        }
        // A hop whose probe has waited long no longer counts, nor does a hop whose every
        // probe a router answered: neither is an answer still due, so the hops behind a
        // silent one go on. A hop that ended without an answer, at once, still counts, so
        // that a path where nothing answers (0.0.0.0, say) is not probed to its end ahead.
        const BOOL answered = hop.state == HOPPROBING::kDone && !hop.outcomes.empty() &&
                              hop.outcomes.back().bAnswered;
        if (answered || hop.bWaitedLong) {
            continue;
        }
        if (hop.state == HOPPROBING::kRunning) {
            if (now - hop.sent >= staleAfter) {
                continue;
            }
            wakeAt = std::min(wakeAt, hop.sent + staleAfter);
        }
        ++counted;
    }
    return wakeAt;
}
