// SPDX-License-Identifier: MIT
// The route tracing engine: ICMP echo probes with a growing TTL, hop by hop, through the
// system's ICMP echo service; each answered probe and each finished hop reported through two
// notifications, and the hops collected in an array. What counts as an answer, which hops are
// probed side by side, and how the threads of a trace behave are in docs/engine.md.
#pragma once

#include <memory>
#include <vector>

#include "engine/hopwork.h"
#include "engine/icmpbinding.h"
#include "platform/thread.h"
#include "platform/types.h"

// The outcome of one hop: how it is reported through OnHop and stored in a CHopArray.
struct HOPINFO {
    DWORD dwStatus;   // 0 when every probe was answered, else the first failed probe's status.
    DWORD dwAddress;  // The last answered probe's address; 0 when none was answered.
    DWORD dwMin;      // Milliseconds; all three are 0 when dwStatus is nonzero.
    DWORD dwAvg;
    DWORD dwMax;
};

// The ordered hops of one trace, in hop order. Owned by the caller of Trace, which creates it
// empty.
class CHopArray {
public:
    // Appends a hop; returns its index.
    int Add(const HOPINFO& hop);
    int GetSize() const { return static_cast<int>(m_hops.size()); }
    const HOPINFO& operator[](int index) const { return m_hops[static_cast<size_t>(index)]; }

private:
    std::vector<HOPINFO> m_hops;
};

// The tracer. It holds no data; a subclass supplies the two notifications. A tracer lives on the
// stack of the thread that runs it and is never destroyed through this class, so it has no
// virtual destructor.
class CIcmpTracer {
public:
    // Called after each answered probe; probe numbers count from 1. FALSE cancels the trace.
    virtual BOOL OnProbe(DWORD probeNumber, PROBEINFO* probe) = 0;
    // Called after each finished hop, before it is appended; the hop number is its TTL, from 1.
    // FALSE cancels the trace.
    virtual BOOL OnHop(DWORD hopNumber, HOPINFO* hop) = 0;
    // Called once the host has given its address (network byte order), before the first probe,
    // so that a caller can say which address was traced. Does nothing unless overridden.
    virtual void OnResolved(DWORD address) { (void)address; }
    // The work to do for each hop whose every probe is answered, before its OnHop (the
    // reporter's reverse lookup), run on the hop's own thread so that it goes on beside the
    // probes of other hops. Asked once a trace, on the calling thread; null, the default, for
    // none.
    virtual std::shared_ptr<CHopWork> GetHopWork() { return nullptr; }

    // One echo request to `address` with the given TTL. FALSE only when no echo handle could be
    // opened, with `probe` untouched; otherwise TRUE with the outcome in `probe`: on an answer (a
    // time-exceeded, a destination-unreachable, or an echo reply from `address`) its address and
    // round trip (its status is left as it was), else a nonzero status alone: the reply record's
    // status, IP_REQ_TIMED_OUT for an echo reply from another address, or the service's
    // last-error code, IP_GENERAL_FAILURE when the service failed without setting one. Each call
    // opens and closes an echo handle of its own. It uses nothing of the tracer, which is why it
    // is static: Trace makes every probe through it on the hop threads, which may outlive the
    // tracer.
    // REQUIRES: a successful g_icmpBinding.Load().
    // Thread-safety: any thread, several at once.
    static BOOL SendProbe(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs,
                          BYTE dataSize);
    // As above; on an answer, `*pbPathEnds` tells whether it was a destination-unreachable, from
    // a router or from the user's own host: then nothing past that hop can be reached, and the
    // trace ends there as it ends at the destination.
    static BOOL SendProbe(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs, BYTE dataSize,
                          BOOL* pbPathEnds);

    // Whether a trace may send echo requests to `address` (network byte order): a unicast
    // address, not in 0.0.0.0/8, 224.0.0.0/4 or 240.0.0.0/4 and not 255.255.255.255. Trace refuses
    // any other before its first probe, whatever the echo service would do with it.
    static BOOL IsTraceableAddress(DWORD address);

    // The one way a trace starts a thread: the engine's hop threads. `hopNumber` is the hop the
    // thread probes. The platform's start (platform::StartThread) unless overridden; a
    // test overrides it to refuse starts as a process short of threads does, so that every path
    // that goes on without a thread is run. TRUE with `*thread` set, which the caller detaches;
    // FALSE with the last-error code when no thread started, in which case `proc` never runs and
    // the caller does the thread's work on its own thread.
    // Thread-safety: called on the trace's thread only, while Trace runs, with the engine's lock
    // held: an override must neither wait for the trace nor call back into it.
    virtual BOOL BeginThread(DWORD hopNumber, platform::THREADPROC proc, void* param,
                             platform::HTHREAD* thread);

    // How many hops whose place relative to the destination is unknown a trace probes side by
    // side: it bounds the echo requests that go past a destination that answers.
    static constexpr unsigned kHopWindow = 6;

    // Traces the route to `host` (a host name or a dotted-decimal address), appending one record
    // per finished hop to `hops`. TRUE when the loop ran to its end (destination reached or
    // maxHops hops done, or a hop answered with a destination-unreachable); FALSE when the echo
    // service does not start, the host does not resolve or resolves to an address that is not
    // unicast (last-error IP_BAD_DESTINATION), a probe cannot be sent, or a notification cancels
    // (last-error ERROR_CANCELLED). Every
    // notification, append and last-error code comes on the calling thread, in the order of a
    // trace that probes one hop after another, so a subclass needs no locks. Hop threads still
    // waiting when it returns end by themselves, holding nothing of the tracer or the caller.
    // REQUIRES: probesPerHop >= 1; no other Trace runs in the process (the binding is shared).
    BOOL Trace(const char* host, CHopArray& hops, BYTE maxHops, DWORD timeoutMs,
               DWORD probesPerHop);

    // Hop threads of every trace that have not yet ended, those left waiting by traces that
    // have returned included. A test waits for 0 before it checks what the echo service saw.
    static unsigned HopThreadsRunning();

protected:
    CIcmpTracer() = default;
    ~CIcmpTracer() = default;
};
