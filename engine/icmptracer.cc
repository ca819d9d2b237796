#include "engine/icmptracer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/sockets.h"
#include "platform/thread.h"

CIcmpBinding g_icmpBinding;

int CHopArray::Add(const HOPINFO& hop) {
    m_hops.push_back(hop);
    return GetSize() - 1;
}

CIcmpBinding::~CIcmpBinding() {
    // The flag and the counter form a Dekker pair with BeginCall: with both accesses
    // sequentially consistent, either this destructor sees the worker's increment and keeps the
    // library, or the worker sees the flag and never enters the library. A worker still blocked
    // in a probe when the process ends thus never has its code unmapped under it; the members
    // it touches afterwards are atomics in static storage, which outlive this destructor.
    m_bClosing.store(true);
    if (m_hLibrary != nullptr && m_nCallsInFlight.load() == 0) {
        platform::FreeSharedLibrary(m_hLibrary);
        m_hLibrary = nullptr;
    }
    platform::SocketsCleanup();
}

BOOL CIcmpBinding::Load() {
    if (!m_bStartAttempted) {
        // Set before the attempt, so that a start that fails half-way is never tried again.
        m_bStartAttempted = TRUE;
        platform::SOCKETSINFO info;
        if (platform::SocketsStartup(0x0101, &info) != 0) {
            return FALSE;
        }
        m_hLibrary = platform::LoadSharedLibrary("ICMP.DLL");
        if (m_hLibrary == nullptr) {
            return FALSE;
        }
        m_pfnIcmpCreateFile = reinterpret_cast<PFNICMPCREATEFILE>(
            platform::GetEntryPoint(m_hLibrary, "IcmpCreateFile"));
        m_pfnIcmpSendEcho =
            reinterpret_cast<PFNICMPSENDECHO>(platform::GetEntryPoint(m_hLibrary, "IcmpSendEcho"));
        m_pfnIcmpCloseHandle = reinterpret_cast<PFNICMPCLOSEHANDLE>(
            platform::GetEntryPoint(m_hLibrary, "IcmpCloseHandle"));
    }
    return m_pfnIcmpCreateFile != nullptr && m_pfnIcmpSendEcho != nullptr &&
                   m_pfnIcmpCloseHandle != nullptr
               ? TRUE
               : FALSE;
}

BOOL CIcmpBinding::BeginCall() {
    m_nCallsInFlight.fetch_add(1);
    if (m_bClosing.load()) {
        m_nCallsInFlight.fetch_sub(1);
        return FALSE;
    }
    return TRUE;
}

void CIcmpBinding::EndCall() {
    m_nCallsInFlight.fetch_sub(1);
}

namespace {

// What one echo request gave, before it is written into a probe record.
struct ECHOOUTCOME {
    BOOL bAnswered;
    DWORD dwStatus;   // When not answered.
    DWORD dwAddress;  // When answered.
    DWORD dwRoundTrip;
};

// One echo request through the binding, with an echo handle of its own. FALSE, with the
// last-error code of the failure, only when no handle could be opened.
BOOL SendEcho(DWORD address, BYTE ttl, DWORD timeoutMs, BYTE dataSize, ECHOOUTCOME* outcome) {
    // Once the process has begun to end, the library may be gone: the probe is then treated
    // like one whose echo handle could not be opened.
    if (!g_icmpBinding.BeginCall()) {
        return FALSE;
    }
    HANDLE handle = g_icmpBinding.m_pfnIcmpCreateFile();
    if (handle == INVALID_HANDLE_VALUE) {
        g_icmpBinding.EndCall();
        return FALSE;
    }
    *outcome = ECHOOUTCOME{};

    // TTL as asked, type of service 0, no flags and no IP options.
    IP_OPTION_INFORMATION options{ttl, 0, 0, 0, nullptr};

    // The reply record is wider than the original platform's 28 bytes on a 64-bit build, so the
    // buffer is sized with the record's own size. Arrays of unsigned char from new[] are aligned
    // for any record that fits in them.
    const size_t replySize = std::max<size_t>(dataSize, 8) + sizeof(ICMP_ECHO_REPLY);
    std::unique_ptr<BYTE[]> request(new (std::nothrow) BYTE[dataSize]);
    std::unique_ptr<unsigned char[]> reply(new (std::nothrow) unsigned char[replySize]);
    if (request == nullptr || reply == nullptr) {
        // No exception may leave the engine, so a probe that cannot get its buffers counts as
        // unanswered for want of resources.
        outcome->dwStatus = IP_NO_RESOURCES;
    } else {
        std::memset(request.get(), 0x45, dataSize);
        const DWORD replies =
            g_icmpBinding.m_pfnIcmpSendEcho(handle, address, request.get(), dataSize, &options,
                                            reply.get(), static_cast<DWORD>(replySize), timeoutMs);
        if (replies == 1) {
            // The record's own status is deliberately not read: a router's time-exceeded
            // answer is how the trace learns that hop's address.
            ICMP_ECHO_REPLY record;
            std::memcpy(&record, reply.get(), sizeof(record));
            outcome->bAnswered = TRUE;
            outcome->dwAddress = record.Address;
            outcome->dwRoundTrip = record.RoundTripTime;
        } else {
            // A failure that leaves the last-error code at 0 would otherwise look like an
            // answer with the previous probe's address and time.
            const DWORD error = GetLastError();
            outcome->dwStatus = error != 0 ? error : IP_GENERAL_FAILURE;
        }
    }
    g_icmpBinding.m_pfnIcmpCloseHandle(handle);
    g_icmpBinding.EndCall();
    return TRUE;
}

// Writes an outcome into a probe record the way SendProbe defines: address and round trip on an
// answer, the status alone otherwise.
void ApplyOutcome(const ECHOOUTCOME& outcome, PROBEINFO* probe) {
    if (outcome.bAnswered) {
        probe->dwAddress = outcome.dwAddress;
        probe->dwRoundTrip = outcome.dwRoundTrip;
    } else {
        probe->dwStatus = outcome.dwStatus;
    }
}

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

// Hop threads started and not yet ended, of every trace.
std::atomic<unsigned> g_nHopThreads{0};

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

// The trace's side: starts hops while the window has room, and hands out each hop's outcomes in
// order.
class CHopScheduler {
public:
    CHopScheduler(std::shared_ptr<TRACESTATE> trace, unsigned maxHops)
        : m_trace(std::move(trace)), m_nMaxHops(maxHops) {}

    // Ends the trace's probing: no hop sends another probe.
    ~CHopScheduler() {
        std::lock_guard<std::mutex> lock(m_trace->mutex);
        m_trace->bStopped = TRUE;
        m_trace->changed.notify_all();
    }

    CHopScheduler(const CHopScheduler&) = delete;
    CHopScheduler& operator=(const CHopScheduler&) = delete;

    // Waits for the outcome of probe `number` (from 1) of hop `ttl`. FALSE, with the failure's
    // last-error code set on this thread, when that probe could not be sent.
    // REQUIRES: hop `ttl` is the trace's current hop, and the probes before `number` were
    // answered.
    BOOL WaitForProbe(unsigned ttl, DWORD number, ECHOOUTCOME* outcome) {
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

private:
    // Starts idle hops in hop order from the current one while fewer than kHopWindow of the
    // hops from the current one on are started and still count (a hop stops counting once a
    // probe of it has waited longer than StaleAfter), and none past a hop the destination
    // answered. The current hop always runs. Returns when the next started hop stops counting,
    // or the maximum time point when none will.
    // REQUIRES: the trace's mutex is held.
    Clock::time_point StartHops() {
        TRACESTATE& trace = *m_trace;
        const Clock::time_point now = Clock::now();
        const Clock::duration staleAfter = trace.StaleAfter();
        Clock::time_point wakeAt = Clock::time_point::max();
        unsigned counted = 0;
        for (unsigned ttl = trace.nNext; ttl <= m_nMaxHops; ++ttl) {
            HOPPROBING& hop = trace.hops[ttl - 1];
            if (hop.state == HOPPROBING::kIdle) {
                if (ttl != trace.nNext &&
                    (counted >= CIcmpTracer::kHopWindow || trace.BeyondDestination(ttl))) {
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

    std::shared_ptr<TRACESTATE> m_trace;
    unsigned m_nMaxHops;
};

}  // namespace

unsigned CIcmpTracer::HopThreadsRunning() {
    return g_nHopThreads.load();
}

BOOL CIcmpTracer::SendProbe(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs,
                            BYTE dataSize) {
    ECHOOUTCOME outcome;
    if (!SendEcho(address, ttl, timeoutMs, dataSize, &outcome)) {
        return FALSE;
    }
    ApplyOutcome(outcome, probe);
    return TRUE;
}

BOOL CIcmpTracer::Trace(const char* host, CHopArray& hops, BYTE maxHops, DWORD timeoutMs,
                        DWORD probesPerHop) {
    if (!g_icmpBinding.Load()) {
        return FALSE;
    }
    DWORD destination = platform::ParseDottedAddress(host);
    if (destination == INADDR_NONE && !platform::ResolveHostName(host, &destination)) {
        return FALSE;
    }
    OnResolved(destination);
    if (maxHops == 0) {
        return TRUE;
    }

    // No exception may leave the engine. Every allocation of the side-by-side probing is made
    // here: each hop's outcomes have room for all its probes, so that a hop thread, where an
    // exception would end the process, never allocates.
    std::shared_ptr<TRACESTATE> trace;
    try {
        trace = std::make_shared<TRACESTATE>();
        trace->hops.resize(maxHops);
        for (HOPPROBING& hop : trace->hops) {
            hop.outcomes.reserve(probesPerHop);
        }
    } catch (const std::exception&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    trace->dwDestination = destination;
    trace->dwTimeoutMs = timeoutMs;
    trace->dwProbesPerHop = probesPerHop;
    // Stops the hop threads on every way out of the loop below.
    CHopScheduler scheduler(trace, maxHops);

    // The reporting below is the sequential algorithm, step for step, with each probe's outcome
    // taken from the hop's thread instead of sent here, so that the notifications and their
    // arguments are those of a trace that probes one hop after another. The hop counter is
    // wider than maxHops: an 8-bit counter could never pass 255, and a trace asked for 255 hops
    // would only end when the destination answered.
    BOOL reached = FALSE;
    for (unsigned ttl = 1; ttl <= maxHops && !reached; ++ttl) {
        HOPINFO hop{};
        hop.dwMin = 0xFFFFFFFF;
        DWORD sum = 0;
        PROBEINFO probe{};
        for (DWORD j = 1; j <= probesPerHop; ++j) {
            ECHOOUTCOME outcome;
            if (!scheduler.WaitForProbe(ttl, j, &outcome)) {
                return FALSE;
            }
            ApplyOutcome(outcome, &probe);
            if (probe.dwStatus != 0) {
                hop.dwStatus = probe.dwStatus;
                break;
            }
            sum += probe.dwRoundTrip;
            hop.dwMin = std::min(hop.dwMin, probe.dwRoundTrip);
            hop.dwMax = std::max(hop.dwMax, probe.dwRoundTrip);
            if (!OnProbe(j, &probe)) {
                SetLastError(ERROR_CANCELLED);
                return FALSE;
            }
        }
        hop.dwAddress = probe.dwAddress;
        if (hop.dwStatus != 0) {
            hop.dwMin = 0;
            hop.dwAvg = 0;
            hop.dwMax = 0;
        } else {
            hop.dwAvg = sum / probesPerHop;
        }
        if (!OnHop(ttl, &hop)) {
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        hops.Add(hop);
        if (hop.dwAddress == destination) {
            reached = TRUE;
        }
    }
    return TRUE;
}
