// SPDX-License-Identifier: MIT
#include "engine/tracesim.h"

#include <algorithm>
#include <map>
#include <memory>

#include "engine/hoptally.h"

namespace {

// A hop thread as the simulator keeps it.
struct SIMTHREAD {
    BOOL bOut = FALSE;         // Blocked in a send until `until`.
    size_t nProbe = 0;         // That send's index in SIMRESULT::probes.
    BOOL bWorking = FALSE;     // Doing the hop's work until `until`.
    TRACETIME until = kNever;  // The send's end, or the wake-up of a wait.
    // Chosen when the probe is sent, but shown to the plan only once `until` has come, so the core
    // can't learn of an answer ahead of its time.
    SIMREPLY reply;
};

}  // namespace

unsigned SIMRESULT::ProbesFrom(unsigned ttl) const {
    return static_cast<unsigned>(std::count_if(probes.begin(), probes.end(),
                                               [ttl](const SIMPROBE& p) { return p.ttl >= ttl; }));
}

unsigned SIMRESULT::ProbesAt(unsigned ttl) const {
    return static_cast<unsigned>(std::count_if(probes.begin(), probes.end(),
                                               [ttl](const SIMPROBE& p) { return p.ttl == ttl; }));
}

SIMRESULT SimulateTrace(TRACESETUP setup, TRACETIME timeout, const SIMPATH& path,
                        const SIMWORK& work) {
    SIMRESULT result;
    // Follows from whether `work` can be called, whatever the caller set, since calling an empty
    // one below would throw.
    setup.bHopWork = work ? TRUE : FALSE;
    CTracePlan plan;
    if (!plan.Init(setup)) {
        return result;
    }
    // Ordered by hop, so threads that act at the same moment step from the nearest hop outwards
    // and a run repeats exactly.
    std::map<unsigned, SIMTHREAD> threads;  // The hop threads that have not ended.
    // Kept apart from `threads`, whose entries go when a thread leaves, so that a hop's probe
    // numbers would run on and not restart at 1.
    std::map<unsigned, DWORD> sent;         // Probes sent a hop.
    TRACETIME now{0};

    // The trace's side: the hop being reported and its tally, as Trace keeps them.
    unsigned ttl = 1;
    DWORD number = 1;
    HOPTALLY tally;
    PROBEINFO probe{};
    plan.Await(ttl, number);
    BOOL awaitingWork = FALSE;
    TRACETIME traceBusyUntil = kNever;  // The trace's thread is doing a hop's work.
    BOOL lastTry = FALSE;

    for (;;) {
        // Everything that happens at `now`, until nothing more does.
        BOOL moved = TRUE;
        TRACETIME traceWake = kNever;
        // One step can enable another at the same moment, so passes repeat until one changes
        // nothing. That last pass also leaves the wake-up times valid. Each `continue` in the
        // trace's part skips the hop threads, so it needs `moved` set, or they would miss their
        // turn.
        while (moved) {
            moved = FALSE;
            // While the trace's thread works it neither begins hops nor takes outcomes, but the
            // hop threads below still step.
            if (traceBusyUntil != kNever) {
                traceWake = traceBusyUntil;
            } else {
                HOPSTARTS starts;
                plan.HopsToBegin(now, &starts);
                for (unsigned i = 0; i < starts.nCount; ++i) {
                    plan.HopBegun(starts.hops[i], TRUE);
                    threads[starts.hops[i]] = SIMTHREAD{};
                    result.begun.emplace_back(now, starts.hops[i]);
                    moved = TRUE;
                }
                const CTracePlan::TRACEACTION action = plan.TraceStep(now, &traceWake);
                if (action == CTracePlan::kTraceFail) {
                    result.took = now;
                    return result;
                }
                if (action == CTracePlan::kTraceWorkHere) {
                    lastTry = plan.WorkBegun();
                    traceBusyUntil = now + work(ttl);
                    traceWake = traceBusyUntil;
                    moved = TRUE;
                    continue;
                }
                BOOL hopEnds = FALSE;
                // The same action means two things: the work awaited for this hop is over, or the
                // awaited probe has its outcome. `awaitingWork` tells them apart.
                if (action == CTracePlan::kTraceTake && awaitingWork) {
                    awaitingWork = FALSE;
                    hopEnds = TRUE;
                    moved = TRUE;
                } else if (action == CTracePlan::kTraceTake) {
                    BOOL probeEndsPath = FALSE;
                    plan.OutcomeOf(&probe, &probeEndsPath);
                    moved = TRUE;
                    // With three probes a hop, probes 1 and 2 lead to another Await and probe 3
                    // ends the hop, unless the tally ends it sooner. Add stands first so that the
                    // last probe is tallied too.
                    hopEnds = !tally.Add(probe, probeEndsPath) || number == setup.dwProbesPerHop;
                    if (!hopEnds) {
                        plan.Await(ttl, ++number);
                        continue;
                    }
                    // Only a hop with status 0 waits for work; a failed one is reported at once,
                    // in this same pass.
                    if (tally.hop.dwStatus == 0) {
                        // As Trace: the hop's work before its report.
                        plan.AwaitWork();
                        awaitingWork = TRUE;
                        continue;
                    }
                }
                if (hopEnds) {
                    tally.Finish(probe, setup.dwProbesPerHop);
                    result.hops.push_back(tally.hop);
                    result.reported.push_back(now);
                    // The trace returns without waiting for the hop threads, so probes still out
                    // stay in the result but get no end or answer recorded here.
                    if (tally.EndsTrace(setup.dwDestination) || ttl == setup.nMaxHops) {
                        result.bResult = TRUE;
                        result.took = now;
                        return result;
                    }
                    ++ttl;
                    number = 1;
                    tally = HOPTALLY{};
                    probe = PROBEINFO{};
                    plan.Await(ttl, number);
                    continue;
                }
            }
            // Every thread in the simulation begins, so the trace's thread never probes a hop
            // itself.
            for (auto it = threads.begin(); it != threads.end();) {
                SIMTHREAD& thread = it->second;
                const unsigned at = it->first;
                // A thread in a send or at work can't ask the plan anything; its `until` stands
                // until the event part below clears the flag.
                if (thread.bOut || thread.bWorking) {
                    ++it;
                    continue;
                }
                TRACETIME wakeAt = kNever;
                const CTracePlan::HOPACTION step = plan.HopStep(at, now, FALSE, &wakeAt);
                if (step == CTracePlan::kHopDone || step == CTracePlan::kHopLeave) {
                    it = threads.erase(it);
                    moved = TRUE;
                    continue;
                }
                if (step == CTracePlan::kHopWait) {
                    // Doesn't set `moved`, or the passes would never end. Later passes ask again,
                    // so the wake-up time follows what the other threads have done since.
                    thread.until = wakeAt;
                    ++it;
                    continue;
                }
                if (step == CTracePlan::kHopWork) {
                    thread.bWorking = TRUE;
                    thread.until = now + work(at);
                    moved = TRUE;
                    ++it;
                    continue;
                }
                plan.ProbeGoing(at, now);
                const DWORD n = ++sent[at];
                result.probes.push_back(SIMPROBE{at, n, now});
                // An index, not a pointer, because later sends can make the vector reallocate.
                thread.nProbe = result.probes.size() - 1;
                thread.bOut = TRUE;
                thread.reply = path(at, n, now);
                // With a time-out of 1000 ms, a probe sent at 50 ms and answered after 300 ms ends
                // at 350 ms; a silent one ends at 1050 ms.
                thread.until = now + std::min(thread.reply.after, timeout);
                moved = TRUE;
                ++it;
            }
        }

        // On to the next event.
        TRACETIME next = traceWake;
        for (const auto& [at, thread] : threads) {
            next = std::min(next, thread.until);
        }
        if (next == kNever) {
            // Nothing will ever happen again: a fault of the core, which a trace would hang on.
            result.took = kNever;
            return result;
        }
        const BOOL later = next > now;
        // A wake-up time already past must not turn the clock back.
        now = std::max(now, next);
        BOOL answered = FALSE;
        if (traceBusyUntil <= now) {
            traceBusyUntil = kNever;
            plan.WorkEnded(ttl, TRUE, lastTry);
            answered = TRUE;
        }
        // Settles everything due by now before the plan is asked for another step, so answers that
        // arrive together are known together.
        for (auto& [at, thread] : threads) {
            if (thread.until > now) {
                continue;
            }
            thread.until = kNever;
            if (thread.bWorking) {
                thread.bWorking = FALSE;
                plan.WorkEnded(at, TRUE, FALSE);
                answered = TRUE;
                continue;
            }
            // A waiting thread that wakes has nothing to deliver; the next pass asks the plan what
            // it does now.
            if (!thread.bOut) {
                continue;
            }
            thread.bOut = FALSE;
            answered = TRUE;
            PROBEOUTCOME outcome;
            outcome.bSent = TRUE;
            result.probes[thread.nProbe].ended = now;
            // An answer exactly at the time-out still counts. The round trip is cut to whole
            // milliseconds, so 1.5 ms becomes 1.
            if (thread.reply.after <= timeout) {
                result.probes[thread.nProbe].dwAddress = thread.reply.dwAddress;
                outcome.probe.dwAddress = thread.reply.dwAddress;
                outcome.bPathEnds = thread.reply.bPathEnds;
                outcome.probe.dwRoundTrip = static_cast<DWORD>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(thread.reply.after)
                        .count());
            } else {
                outcome.probe.dwStatus = IP_REQ_TIMED_OUT;
            }
            plan.ProbeReturned(at, outcome, now);
        }
        if (!later && !answered) {
            // A wake-up for a moment that has come already, with nothing new: the core would
            // have a thread spin.
            result.took = kNever;
            return result;
        }
    }
}

SIMSHAPE SIMSHAPE::Uniform(unsigned destination, TRACETIME perLink) {
    SIMSHAPE shape;
    shape.nDestination = destination;
    for (unsigned ttl = 1; ttl <= 255; ++ttl) {
        // Entry ttl - 1 belongs to hop ttl: at 20 ms a link, hop 3 answers after 60 ms.
        shape.roundTrips.push_back(perLink * ttl);
    }
    return shape;
}

DWORD SIMSHAPE::Router(unsigned ttl) {
    // 198.19.0.ttl, network byte order.
    return 0x000013C6u | (static_cast<DWORD>(ttl) << 24);
}

SIMPATH SIMSHAPE::Path() const {
    const SIMSHAPE shape = *this;
    // The unreachable router's token bucket, in tokens of a second: full at the start.
    struct BUCKET {
        double tokens = 5;
        TRACETIME last{0};
    };
    // Shared, so copies of the returned function draw on one bucket, while another call of Path
    // starts with a full one.
    auto bucket = std::make_shared<BUCKET>();
    return [shape, bucket](unsigned ttl, DWORD, TRACETIME sent) {
        // A probe past the destination's hop is answered by the destination, from its distance.
        const unsigned at = std::min(ttl, shape.nDestination);
        // A hop beyond the list takes its last entry. The list must not be empty and hops count
        // from 1, or the index would wrap.
        const TRACETIME roundTrip =
            shape.roundTrips[std::min<size_t>(at, shape.roundTrips.size()) - 1];
        // Tested before the destination, so from this hop on the router answers every probe that
        // gets a reply, with its own round trip.
        if (shape.nUnreachableAt != 0 && ttl >= shape.nUnreachableAt) {
            if (shape.bUnreachableLimited) {
                // Times count microseconds, so this is in seconds, at one token a second. Five
                // probes at time 0 empty the bucket; one at 0.4 s finds 0.4 tokens and gets
                // silence, and the fraction is kept for the next.
                const double elapsed = static_cast<double>((sent - bucket->last).count()) / 1e6;
                bucket->tokens = std::min(5.0, bucket->tokens + elapsed);
                bucket->last = sent;
                if (bucket->tokens < 1) {
                    return SIMREPLY{};
                }
                bucket->tokens -= 1;
            }
            return SIMREPLY{shape.roundTrips[shape.nUnreachableAt - 1],
                            Router(shape.nUnreachableAt), TRUE};
        }
        if (ttl >= shape.nDestination) {
            return shape.bNoEcho ? SIMREPLY{} : SIMREPLY{roundTrip, kDestination};
        }
        if (shape.silent.count(ttl) != 0) {
            return SIMREPLY{};
        }
        const TRACETIME late = shape.late.count(ttl) != 0 ? shape.lateBy : TRACETIME(0);
        return SIMREPLY{roundTrip + late, Router(ttl)};
    };
}

TRACETIME SIMSHAPE::Bound(DWORD probesPerHop, TRACETIME timeout) const {
    TRACETIME bound{0};
    const SIMPATH path = Path();
    const unsigned last =
        nUnreachableAt != 0 ? std::min(nUnreachableAt, nDestination) : nDestination;
    for (unsigned ttl = 1; ttl <= last; ++ttl) {
        TRACETIME hop{0};
        // One hop's probes go one after another, so their times add up. All are asked as if sent
        // at time 0, so the unreachable router's bucket never refills here.
        for (DWORD number = 1; number <= probesPerHop; ++number) {
            const SIMREPLY reply = path(ttl, number, TRACETIME(0));
            if (reply.after > timeout) {
                hop = timeout;
                break;
            }
            hop += reply.after;
        }
        // The slowest hop counts, not the sum: with 20 ms a link, five hops and three probes, hop
        // 5 takes 3 * 100 = 300 ms, while all hops in turn would take 900 ms.
        bound = std::max(bound, hop);
    }
    return bound;
}
