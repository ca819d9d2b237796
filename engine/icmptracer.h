// SPDX-License-Identifier: MIT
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
// Thread use. Trace probes several hops side by side, each hop on a short-lived thread of its own
// (started through BeginThread) that sends that hop's probes one after the other through
// SendProbe, exactly as a sequential trace would, and each probe opens its own echo handle. A
// process short of threads changes nothing that the caller sees: a hop whose thread cannot start
// waits until a later start succeeds or it is the hop being reported, and the hop being reported
// is then probed on the calling thread itself, so that with no thread at all the trace is the
// sequential one. The hop being reported sends each probe
// only once OnProbe has accepted the one before, so that a cancel stops it where a sequential trace
// stops; the hops ahead of it send theirs back to back. Everything the caller sees stays on the
// calling thread and in the sequential order: Trace takes the hops' outcomes in hop order and makes
// every OnProbe and OnHop call, every append to the array and every last-error code there, so a
// subclass needs no locks and sees exactly the calls of a trace that probes one hop after another.
// OnHopAnswered and OnHandleRefused, the notifications of its own making, come on the calling
// thread too. When Trace returns (at its end, on a failure or on a cancel) the hop threads still
// waiting for an answer are left to end by themselves: they hold only reference-counted state of
// the trace and the binding's BeginCall/EndCall bracket, never the tracer, the array or the
// caller's stack, send no probe but the one each may already have begun, and report nothing. Like a
// worker blocked in a probe, such a thread needs the echo service until its probe returns;
// HopThreadsRunning tells how many are left.
//
// Which hops are probed at once. A hop whose first probe a router answered lies before the
// destination, and so does every hop before it: such hops hold no place and are all probed, their
// remaining probes one after another. Of the hops whose place relative to the destination is still
// unknown, at most kHopWindow have been given a probe, and one fewer while the lowest of them has
// not; the hop being reported always goes on, and counts among them. These places need not be
// next to each other. While no hop is known to lie before the destination, at the start of a
// trace, they go to hops spread over the trace: with a window of six, hops 1, 3, 6, 10, 15 and
// maxHops - 6, each as far ahead as it can lie so that once a router answers it, the hops between
// it and the next fit in the places that come free, and the last one so that once a router answers
// it, the six hops after it go at once. From then on a free place goes to the lowest hop not yet
// probed. A router's answer from far ahead thus brings in every hop before it at once: where each
// hop's round trip is a step longer than the one before, the last of 30 hops goes out once hop 24
// has answered, rather than after the round trips of hops 6, 12, 18 and 24 one after the other.
// A hop whose first probe has waited past the stale interval (the longer of 500 ms and 8 times the
// longest round trip seen) unanswered is taken for a silent router: it lies before the destination,
// with every hop before it, so that all the silent hops of a trace wait out their time-outs at the
// same time. Once such a hop lies past every hop a router answered, and the destination has
// answered nothing, the last hop (maxHops) is probed at once as well: should it stay silent past
// the stale interval too, or should a router answer it, every hop is taken to lie before the
// destination and all are probed at once. A destination that drops echo requests thus costs one
// time-out and about one stale interval: the far hops probed at the start go silent with it.
//
// Echo requests past the destination. No hop beyond one that the destination has answered starts,
// and a hop that the destination has answered sends its next probe only once every hop before it,
// from the one being reported, is known not to be the destination's hop: its first probe went to a
// router or unanswered, a router answered a later hop, or it is silent past the stale interval. On
// a path that stays the same during the trace, and when the destination answers every probe within
// the stale interval, at most kHopWindow - 1 hops beyond the destination's hop get a probe, near
// it or, from the start of the trace, far beyond it, and each of them only its first: at most
// kHopWindow - 1 echo requests past the destination. A destination that answers later than the
// stale interval is taken for a silent node until it answers: hops beyond it may then get their
// first probes as places come free, up to maxHops (a hop far beyond it that was probed at the start
// of the trace and that it answers late brings in every hop before that one at once), and a hop
// beyond it that it has answered may send its later probes while the answer to its own hop is
// still missing.
//
// Echo handles. Each probe opens its own echo handle. A handle refused to a hop ahead, or to the
// hop being reported while other probes of the trace hold theirs, is no failure of the trace: the
// hop tries again once it is the hop being reported and a handle has come free, and meanwhile the
// hops ahead send nothing new. Only a handle refused to the hop being reported while no other probe
// of the trace holds one ends the trace, as it ends a sequential trace, and only once it has been
// refused five times more over about 60 ms: another part of the program, such as a reverse lookup
// reading the hosts file, may hold the last descriptor for a moment. The first refusal of a trace
// is told to the tracer (OnHandleRefused), whose lookups then wait for the probes to be over. Under
// descriptor or process pressure a trace thus gives the rows that a trace of one hop at a time
// gives.
//
// The process-wide binding to the echo service is started by the first trace on its calling
// thread and is not guarded: the program never runs two traces at once.
#pragma once

#include <vector>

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
    // Called as soon as every probe of a hop ahead of the one being reported has been answered,
    // with the address that hop will be reported with, so that a caller can begin what a hop's
    // row needs (its reverse lookup) before OnHop reaches it in order. At most once a hop, never
    // for a hop with an unanswered probe, and before that hop's OnHop; it may come for a hop
    // that is never reported (a hop past the destination probed once a hop, or a trace that
    // ends first), and it does not come for a hop whose last answer arrives while it is the one
    // being reported. Changes nothing of OnProbe and OnHop. Does nothing unless overridden.
    virtual void OnHopAnswered(DWORD hopNumber, DWORD address) {
        (void)hopNumber;
        (void)address;
    }
    // Called once a trace, as soon as the echo service has refused one of its handles: the
    // process is short of descriptors or processes (see "Echo handles" above), so that a caller
    // can stop competing with the probes for them, as the reporter's lookups do. Comes on the
    // calling thread; changes nothing of OnProbe and OnHop. Does nothing unless overridden.
    virtual void OnHandleRefused() {}

    // One echo request to `address` with the given TTL. FALSE only when no echo handle could be
    // opened, with `probe` untouched; otherwise TRUE with the outcome in `probe`: on an answer
    // (a time-exceeded, or an echo reply from `address`; see above) its address and round trip
    // (its status is left as it was), else a nonzero status alone: the reply record's status,
    // IP_REQ_TIMED_OUT for an echo reply from another address, or the service's last-error code,
    // IP_GENERAL_FAILURE when the service failed without setting one. Each call opens and closes
    // an echo handle of its own. It uses nothing of the tracer, which is why it is static: Trace
    // makes every probe through it on the hop threads, which may outlive the tracer.
    // REQUIRES: a successful g_icmpBinding.Load().
    // Thread-safety: any thread, several at once.
    static BOOL SendProbe(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs,
                          BYTE dataSize);

    // The one way a trace starts a thread: the engine's hop threads, and the threads of a
    // subclass's own that work for a hop (the reporter's reverse lookups). `hopNumber` is the hop
    // the thread works for. The platform's start (platform::StartThread) unless overridden; a
    // test overrides it to refuse starts as a process short of threads does, so that every path
    // that goes on without a thread is run. TRUE with `*thread` set, which the caller detaches;
    // FALSE with the last-error code when no thread started, in which case `proc` never runs and
    // the caller does the thread's work on its own thread.
    // Thread-safety: called on the trace's thread only, while Trace runs or from a notification,
    // and for a hop thread with the engine's lock held: an override must neither wait for the
    // trace nor call back into it.
    virtual BOOL BeginThread(DWORD hopNumber, platform::THREADPROC proc, void* param,
                             platform::HTHREAD* thread);

    // How many hops whose place relative to the destination is unknown a trace probes side by
    // side (see above): it bounds the echo requests that go past a destination that answers.
    static constexpr unsigned kHopWindow = 6;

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
