// SPDX-License-Identifier: MIT
#include "engine/hopscheduler.h"

#include <memory>
#include <new>

#include "platform/thread.h"

std::atomic<unsigned> g_nHopThreads{0};

namespace {

// Waits for a change of the trace, or until `wakeAt` on the trace's clock.
void WaitForChange(TRACESTATE& trace, std::unique_lock<std::mutex>& lock, TRACETIME wakeAt) {
    if (wakeAt == kNever) {
        trace.changed.wait(lock);
        return;
    }
    const TRACETIME now = trace.Now();
    if (wakeAt > now) {
        trace.changed.wait_for(lock, wakeAt - now);
    }
}

// Carries out what the core says of hop `ttl` until it says stop: each probe sent through the
// trace's send function with the mutex released. `bHere`: on the trace's own thread.
void ProbeHop(const std::shared_ptr<TRACESTATE>& trace, unsigned ttl, BOOL bHere) {
    std::unique_lock<std::mutex> lock(trace->mutex);
    CTracePlan& plan = trace->plan;
    for (;;) {
        TRACETIME wakeAt = kNever;
        const CTracePlan::HOPACTION action = plan.HopStep(ttl, trace->Now(), bHere, &wakeAt);
        if (action == CTracePlan::kHopDone || action == CTracePlan::kHopLeave) {
            break;
        }
        if (action == CTracePlan::kHopWait) {
            WaitForChange(*trace, lock, wakeAt);
            continue;
        }
        if (action == CTracePlan::kHopWork) {
            const DWORD address = plan.HopAddress(ttl);
            lock.unlock();
            const BOOL done = trace->pWork->DoHopWork(ttl, address, FALSE);
            lock.lock();
            plan.WorkEnded(ttl, done, FALSE);
            trace->changed.notify_all();
            continue;
        }
        plan.ProbeGoing(ttl, trace->Now());
        // The trace learns when this probe will have waited long.
        trace->changed.notify_all();
        const DWORD destination = trace->dwDestination;
        const DWORD timeoutMs = trace->dwTimeoutMs;
        lock.unlock();
        // Every probe of a trace has 32 bytes of data.
        PROBEOUTCOME outcome;
        outcome.bSent = trace->pfnSendProbe(destination, &outcome.probe, static_cast<BYTE>(ttl),
                                            timeoutMs, 32, &outcome.bPathEnds);
        outcome.dwError = outcome.bSent ? 0 : GetLastError();
        lock.lock();
        plan.ProbeReturned(ttl, outcome, trace->Now());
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

}  // namespace

CHopScheduler::~CHopScheduler() {
    std::lock_guard<std::mutex> lock(m_trace->mutex);
    m_trace->plan.Stop();
    m_trace->changed.notify_all();
}

void CHopScheduler::BeginHops() {
    HOPSTARTS starts;
    m_trace->plan.HopsToBegin(m_trace->Now(), &starts);
    for (unsigned i = 0; i < starts.nCount; ++i) {
        const unsigned ttl = starts.hops[i];
        BOOL begun = FALSE;
        std::unique_ptr<HOPTHREADPARAM> param(new (std::nothrow) HOPTHREADPARAM{m_trace, ttl});
        platform::HTHREAD thread = nullptr;
        if (param != nullptr) {
            g_nHopThreads.fetch_add(1);
            begun = m_host.BeginThread(ttl, HopThreadProc, param.get(), &thread);
            if (begun) {
                param.release();
                // The hop thread ends by itself; it may outlive the trace, and holds nothing of
                // it but the shared state.
                platform::DetachThread(thread);
            } else {
                g_nHopThreads.fetch_sub(1);
            }
        }
        m_trace->plan.HopBegun(ttl, begun);
        if (!begun && i >= starts.nGoOnPast) {
            break;
        }
    }
}

BOOL CHopScheduler::WaitForProbe(unsigned ttl, DWORD number, PROBEINFO* probe, BOOL* pbPathEnds) {
    std::unique_lock<std::mutex> lock(m_trace->mutex);
    m_trace->plan.Await(ttl, number);
    // The current hop's thread may be waiting for leave to send this probe, and threads of hops
    // the trace has passed may end.
    m_trace->changed.notify_all();
    return Wait(lock, probe, pbPathEnds);
}

void CHopScheduler::WaitForHopWork() {
    std::unique_lock<std::mutex> lock(m_trace->mutex);
    m_trace->plan.AwaitWork();
    Wait(lock, nullptr, nullptr);
}

BOOL CHopScheduler::Wait(std::unique_lock<std::mutex>& lock, PROBEINFO* probe, BOOL* pbPathEnds) {
    CTracePlan& plan = m_trace->plan;
    const unsigned ttl = plan.Reported();
    for (;;) {
        BeginHops();
        TRACETIME wakeAt = kNever;
        const CTracePlan::TRACEACTION action = plan.TraceStep(m_trace->Now(), &wakeAt);
        switch (action) {
            case CTracePlan::kTraceTake:
                if (probe != nullptr) {
                    plan.OutcomeOf(probe, pbPathEnds);
                }
                return TRUE;
            case CTracePlan::kTraceFail: {
                // Set once the lock is let go, which on Windows may clear the code.
                const DWORD error = plan.SendError();
                lock.unlock();
                SetLastError(error);
                return FALSE;
            }
            case CTracePlan::kTraceProbeHere:
                lock.unlock();
                ProbeHop(m_trace, ttl, TRUE);
                lock.lock();
                break;
            case CTracePlan::kTraceWorkHere: {
                const BOOL lastTry = plan.WorkBegun();
                const DWORD address = plan.HopAddress(ttl);
                lock.unlock();
                const BOOL done = m_trace->pWork->DoHopWork(ttl, address, lastTry);
                lock.lock();
                plan.WorkEnded(ttl, done, lastTry);
                // Hops ahead may have held back for it.
                m_trace->changed.notify_all();
                break;
            }
            case CTracePlan::kTraceWait:
                WaitForChange(*m_trace, lock, wakeAt);
                break;
        }
    }
}
