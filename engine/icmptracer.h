// The route tracing engine: ICMP echo probes with a growing TTL, hop by hop, through the
// system's ICMP echo service, with the results reported through two notifications and collected
// in an array of hops.
//
// What counts as an answer. A probe is answered by a router's time-exceeded (reply status
// IP_TTL_EXPIRED_TRANSIT), whatever its address, and by the destination's echo reply (status
// IP_SUCCESS from the traced address itself). Nothing else the echo service returns is an answer:
// a probe whose reply record carries any other status (an unreachable, a source quench, a
// redirect, a parameter problem) is unanswered with that status, and an echo reply from any other
// address is unanswered with IP_REQ_TIMED_OUT. Such a probe gives its hop no address, just as a
// probe that timed out, so that an ICMP error from the user's own host or from a router without a
// route to the destination never shows as a hop. The rule holds whichever echo service answers,
// the system's own "ICMP.DLL" included.
//
// Thread use. Trace probes several hops side by side, each hop on a short-lived thread of its
// own (platform/thread.h) that sends that hop's probes one after the other, exactly as a
// sequential trace would, and each probe opens its own echo handle. The hop being reported
// sends each probe only once OnProbe has accepted the one before, so that a cancel stops it
// where a sequential trace stops; the hops ahead of it send theirs back to back. Everything the
// caller sees stays on the calling thread and in the sequential order: Trace takes the hops'
// outcomes in hop order and makes every OnProbe and OnHop call, every append to the array and
// every last-error code there, so a subclass needs no locks and sees exactly the calls of a
// trace that probes one hop after another. Probes past the destination are few: at most
// kHopWindow - 1 hops beyond the destination's hop are probed, as a rule with one probe each
// (the destination's answer to an earlier hop stops them before their next probe). When Trace
// returns (at its end, on a failure or on a cancel) the hop threads still waiting for an answer
// are left to end by themselves: they hold only reference-counted state of the trace and the
// binding's BeginCall/EndCall bracket, never the tracer, the array or the caller's stack, send
// no probe but the one each may already have begun, and report nothing. Like a worker blocked in a
// probe, such a thread needs the echo service until its probe returns; HopThreadsRunning tells how
// many are left.
//
// The process-wide binding to the echo service is started by the first trace on its calling
// thread and is not guarded: the program never runs two traces at once.
#pragma once

#include <vector>

#include "engine/icmpbinding.h"
#include "platform/types.h"

// The window is a constant of the engine; a benchmark build may set another to measure it.
#ifndef LUMIVANE_HOP_WINDOW
#define LUMIVANE_HOP_WINDOW 6
#endif

// The outcome of one echo probe.
struct PROBEINFO {
    DWORD dwStatus;     // 0 when answered, else the echo service's nonzero error code.
    DWORD dwAddress;    // The node that answered, network byte order.
    DWORD dwRoundTrip;  // Milliseconds.
};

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
    void RemoveAll() { m_hops.clear(); }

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

    // One echo request to `address` with the given TTL. FALSE only when no echo handle could be
    // opened, with `probe` untouched; otherwise TRUE with the outcome in `probe`: on an answer
    // (a time-exceeded, or an echo reply from `address`; see above) its address and round trip
    // (its status is left as it was), else a nonzero status alone: the reply record's status,
    // IP_REQ_TIMED_OUT for an echo reply from another address, or the service's last-error code,
    // IP_GENERAL_FAILURE when the service failed without setting one.
    // REQUIRES: a successful g_icmpBinding.Load().
    BOOL SendProbe(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs, BYTE dataSize);

    // How many hops a trace probes side by side while all of them are waiting for answers that
    // are still due. A hop whose probe has waited much longer than every round trip seen so far
    // (a silent router, a destination that drops echo requests) no longer counts, so that such
    // hops cost one time-out for the whole trace rather than one each.
    static constexpr unsigned kHopWindow = LUMIVANE_HOP_WINDOW;

    // Traces the route to `host` (a host name or a dotted-decimal address), appending one record
    // per finished hop to `hops`. TRUE when the loop ran to its end (destination reached or
    // maxHops hops done); FALSE when the echo service does not start, the host does not resolve,
    // a probe cannot be sent, or a notification cancels (last-error ERROR_CANCELLED).
    // REQUIRES: probesPerHop >= 1.
    BOOL Trace(const char* host, CHopArray& hops, BYTE maxHops, DWORD timeoutMs,
               DWORD probesPerHop);

    // Hop threads of every trace that have not yet ended, those left waiting by traces that
    // have returned included. A test waits for 0 before it checks what the echo service saw.
    static unsigned HopThreadsRunning();

protected:
    CIcmpTracer() = default;
    ~CIcmpTracer() = default;
};
