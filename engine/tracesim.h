// SPDX-License-Identifier: MIT
// A trace in virtual time: the scheduling core (engine/traceplan.h) driven over a described path
// with no threads, no sockets and no sleeping. Time jumps from one event to the next (a probe's
// answer or time-out, a wake-up the core asked for), so a trace of time-outs costs nothing, and a
// run replays exactly. Every hop thread the core asks for begins at once and acts at once;
// the trace's side reports the hops as Trace does. The tests of the core's timing rules and the
// simulator tool (bench/trace_sim.cc) run on it.
//
// Thread-safety: none needed; everything runs on the calling thread.
#pragma once

#include <functional>
#include <set>
#include <vector>

#include "engine/icmptracer.h"
#include "engine/traceplan.h"

// What one probe meets on the path.
struct SIMREPLY {
    TRACETIME after = kNever;  // When the answer comes after the send; kNever for none.
    DWORD dwAddress = 0;       // Who answers: a router, or the destination.
    BOOL bPathEnds = FALSE;    // The answer is a destination-unreachable.
};

// The path: the reply to probe `number` (from 1) of hop `ttl`, sent at `sent`.
using SIMPATH = std::function<SIMREPLY(unsigned ttl, DWORD number, TRACETIME sent)>;

// How long a hop's work takes (CIcmpTracer::GetHopWork's, such as a reverse lookup).
using SIMWORK = std::function<TRACETIME(unsigned ttl)>;

// One probe that went out.
struct SIMPROBE {
    unsigned ttl;
    DWORD number;  // Among its hop's, from 1.
    TRACETIME sent;
    TRACETIME ended = kNever;  // When its answer came or its time-out ended.
    DWORD dwAddress = 0;       // Who answered; 0 for no answer.
};

// What a simulated trace did.
struct SIMRESULT {
    BOOL bResult = FALSE;          // As Trace would return.
    TRACETIME took{0};             // Until the last hop was reported.
    std::vector<HOPINFO> hops;     // As Trace appends them.
    std::vector<SIMPROBE> probes;  // Every probe sent, in order.
    // Every hop begun, with when.
    std::vector<std::pair<TRACETIME, unsigned>> begun;
    std::vector<TRACETIME> reported;  // When each hop was reported, in hop order.

    // The probes sent to hop `ttl` or beyond.
    unsigned ProbesFrom(unsigned ttl) const;
    // The probes sent to hop `ttl`.
    unsigned ProbesAt(unsigned ttl) const;
};

// Traces `path` as Trace traces a path, with `setup`'s parameters and `timeout` a probe; each
// answered hop has work taking `work` when that is set.
// REQUIRES: setup's bounds (CTracePlan::Init).
SIMRESULT SimulateTrace(TRACESETUP setup, TRACETIME timeout, const SIMPATH& path,
                        const SIMWORK& work = {});

// A path of routers and a destination, as the benchmark's chain of namespaces is: the router at
// hop k answers after its round trip, the destination from its hop on.
struct SIMSHAPE {
    unsigned nDestination = 30;         // The destination's hop.
    std::vector<TRACETIME> roundTrips;  // Each hop's round trip, index ttl - 1.
    std::set<unsigned> silent;          // Routers that send no time-exceeded.
    std::set<unsigned> late;            // Routers whose time-exceeded comes lateBy later.
    TRACETIME lateBy{0};
    BOOL bNoEcho = FALSE;  // The destination answers no echo request.
    // The router that answers every probe reaching it, its own hop's too, with an unreachable;
    // 0 for none. With bUnreachableLimited it answers no faster than Linux lets a router send
    // them: a burst of five, then one a second.
    unsigned nUnreachableAt = 0;
    BOOL bUnreachableLimited = FALSE;

    // A chain whose every link adds `perLink` to the round trip.
    static SIMSHAPE Uniform(unsigned destination, TRACETIME perLink);
    // Addresses: router k, and the destination's.
    static DWORD Router(unsigned ttl);
    static constexpr DWORD kDestination = 0x010012C6;  // 198.18.0.1, network byte order.

    SIMPATH Path() const;
    // The bound of a trace along it: the largest sum of one hop's round trips, one after another,
    // of any hop up to the destination's that answers, or the time-out where a hop is silent.
    TRACETIME Bound(DWORD probesPerHop, TRACETIME timeout) const;
};
