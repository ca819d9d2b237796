// SPDX-License-Identifier: MIT
// The threaded shell of a trace's side-by-side probing: it carries out what the scheduling core
// (engine/traceplan.h) decides, on short-lived hop threads, and hands each hop's outcomes to the
// trace in order. It decides nothing itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/hopwork.h"
#include "engine/icmpbinding.h"
#include "engine/traceplan.h"
#include "platform/thread.h"
#include "platform/types.h"

// One echo request, as CIcmpTracer::SendProbe makes it. A plain function, so that a hop thread
// that outlives its trace still has it.
using PFNSENDPROBE = BOOL (*)(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs,
                              BYTE dataSize, BOOL* pbPathEnds);
// The clock, as platform::NowMicros reads it.
using PFNNOWMICROS = std::uint64_t (*)();

// What the scheduler needs of the tracer whose trace it probes: the start of a hop's thread, as
// CIcmpTracer::BeginThread.
// Thread-safety: called on the trace's thread only, with the trace's mutex held.
class CHopSchedulerHost {
public:
    virtual BOOL BeginThread(DWORD hopNumber, platform::THREADPROC proc, void* param,
                             platform::HTHREAD* thread) = 0;

protected:
    ~CHopSchedulerHost() = default;
};

// A trace's probing as the trace's thread and its hop threads share it: the core, under the
// mutex, and how probes are sent and the time read. Held by shared pointer, so that a hop thread
// still waiting for an answer after its trace has returned has it to itself.
struct TRACESTATE {
    std::mutex mutex;
    std::condition_variable changed;
    CTracePlan plan;  // Guarded by mutex.
    DWORD dwDestination = 0;
    DWORD dwTimeoutMs = 0;
    PFNSENDPROBE pfnSendProbe = nullptr;
    PFNNOWMICROS pfnNowMicros = nullptr;  // The only time the engine reads.
    std::shared_ptr<CHopWork> pWork;      // The tracer's hop work; null for none.

    TRACETIME Now() const { return TRACETIME(static_cast<TRACETIME::rep>(pfnNowMicros())); }
};

// The trace's side of the shell.
class CHopScheduler {
public:
    // REQUIRES: `host` outlives the scheduler; the trace's plan is initialised and its send
    // function and clock are set.
    CHopScheduler(std::shared_ptr<TRACESTATE> trace, CHopSchedulerHost& host)
        : m_trace(std::move(trace)), m_host(host) {}

    // Ends the trace's probing: no hop sends another probe.
    ~CHopScheduler();

    CHopScheduler(const CHopScheduler&) = delete;
    CHopScheduler& operator=(const CHopScheduler&) = delete;

    // Waits for the outcome of probe `number` (from 1) of hop `ttl` and writes it into `probe` as
    // SendProbe writes it, and into `*pbPathEnds`, when that is not null, whether its answer ends
    // the path. FALSE, with the failure's last-error code set on this thread and `probe`
    // untouched, when that probe could not be sent. Meanwhile it begins the hops the core names,
    // and probes the hop itself when no thread begins for it.
    // REQUIRES: as CTracePlan::Await.
    BOOL WaitForProbe(unsigned ttl, DWORD number, PROBEINFO* probe, BOOL* pbPathEnds = nullptr);

    // Waits until the work of the hop being reported is done, doing it on this thread where no
    // other thread will.
    // REQUIRES: every probe of that hop was answered.
    void WaitForHopWork();

private:
    // Carries out the core's answers on this thread until what is awaited is there. FALSE when
    // the awaited probe could not be sent; `probe`, when not null, takes its outcome.
    BOOL Wait(std::unique_lock<std::mutex>& lock, PROBEINFO* probe, BOOL* pbPathEnds);
    // Begins the hops the core names. REQUIRES: the trace's mutex is held.
    void BeginHops();

    std::shared_ptr<TRACESTATE> m_trace;
    CHopSchedulerHost& m_host;
};

// Hop threads started and not yet ended, of every trace.
extern std::atomic<unsigned> g_nHopThreads;
