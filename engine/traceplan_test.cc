// SPDX-License-Identifier: MIT
// The scheduling core's rules of time, checked in virtual time: which hops begin as answers
// come, how many requests go past the destination, and how silent hops wait out their
// time-outs. Each trace runs in the simulator (engine/tracesim.h) over the real core, so a
// trace of time-outs takes microseconds and nothing here sleeps.
#include "engine/traceplan.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "engine/tracer_testing.h"
#include "engine/tracesim.h"

using std::chrono::milliseconds;

namespace {

constexpr DWORD kProbesPerHop = 3;
constexpr unsigned kWindow = 6;
const DWORD kDestination = SIMSHAPE::kDestination;

DWORD Router(unsigned ttl) {
    return SIMSHAPE::Router(ttl);
}

TRACESETUP TraceSetup(unsigned maxHops, unsigned window = kWindow) {
    TRACESETUP setup;
    setup.dwDestination = kDestination;
    setup.nMaxHops = maxHops;
    setup.dwProbesPerHop = kProbesPerHop;
    setup.nWindow = window;
    return setup;
}

HOPINFO Answered(DWORD address, DWORD ms) {
    return HOPINFO{0, address, ms, ms, ms};
}

HOPINFO Failed(DWORD status) {
    return HOPINFO{status, 0, 0, 0, 0};
}

std::vector<unsigned> HopsFromTo(unsigned first, unsigned last,
                                 const std::set<unsigned>& but = {}) {
    std::vector<unsigned> hops;
    for (unsigned ttl = first; ttl <= last; ++ttl) {
        if (but.count(ttl) == 0) {
            hops.push_back(ttl);
        }
    }
    return hops;
}

// Which hops begin as a router or the destination answers, with every probe held until the test
// lets it through. While nothing is known the window's places go to hops 1 and 2, then to hops
// spread over the trace (6, 10, 15 and maxHops - 6 for six places); a router's answer at a hop
// brings in every hop before it, and a place that comes free goes to the lowest hop not yet
// probed, while no more than the window of hops of unknown place are out, the far ones
// included. No hop beyond one the destination answered begins, and that hop sends its next
// probe only once every hop before it is known not to be the destination's.
TEST(TracePlanTest, BeginsHopsAsTheAnswersAllow) {
    struct STEP {
        unsigned nAnswered;                  // The hop ahead whose next probe is answered.
        std::vector<unsigned> started;       // The hops that begin then, in order.
        std::map<unsigned, unsigned> given;  // Hops and the probes each has been given by then.
    };
    struct CASE {
        const char* name;
        unsigned nMaxHops;
        unsigned nWindow;
        unsigned nDestination;
        // The hops begun while hop 1's first probe is out, in place order, and then the ones
        // that begin once a router has answered it.
        std::vector<unsigned> first;
        std::vector<STEP> steps;
    };
    const CASE cases[] = {
        {"30 hops: the far place's router brings in every hop",
         30,
         6,
         255,
         {1, 2, 6, 10, 15, 24, 3},
         {{24, HopsFromTo(4, 30, {6, 10, 15, 24}), {}}}},
        {"40 hops: the far place holds its place in the window",
         40,
         6,
         255,
         {1, 2, 6, 10, 15, 34, 3},
         {{15, HopsFromTo(4, 20, {6, 10, 15}), {}}, {16, {21}, {}}, {18, {22, 23}, {}}}},
        {"20 hops: no room for a far place", 20, 6, 255, {1, 2, 6, 10, 15, 3, 4}, {}},
        {"8 hops: places past the last hop go to the lowest hops",
         8,
         6,
         255,
         {1, 2, 6, 3, 4, 5, 7},
         {}},
        {"a window of three hops",
         30,
         3,
         255,
         {1, 2, 27, 3},
         {{3, {4, 5}, {}}, {27, HopsFromTo(6, 30, {27}), {}}}},
        {"the destination at hop 3",
         30,
         6,
         3,
         {1, 2, 6, 10, 15, 24, 3},
         {{3, {}, {{3, 1}}}, {2, {}, {{3, 2}}}, {6, {}, {{6, 1}}}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Hop 1's first probe is let through at 100 ms, each step's probe 100 ms after the one
        // before, long after the first probes of hops begun together, which go a moment apart;
        // every other probe is held for good, and none is taken for a silent node's.
        const auto stepAt = [](size_t i) { return milliseconds(200 + 100 * i); };
        std::map<std::pair<unsigned, DWORD>, TRACETIME> release{{{1, 1}, milliseconds(100)}};
        std::map<unsigned, DWORD> released{{1, 1}};
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const unsigned hop = c.steps[i].nAnswered;
            release[{hop, ++released[hop]}] = stepAt(i);
        }
        const unsigned destination = c.nDestination;
        const SIMPATH path = [&release, destination](unsigned ttl, DWORD number, TRACETIME sent) {
            const auto it = release.find({ttl, number});
            if (it == release.end()) {
                return SIMREPLY{};
            }
            return SIMREPLY{std::max(TRACETIME(0), it->second - sent),
                            ttl >= destination ? kDestination : Router(ttl)};
        };
        TRACESETUP setup = TraceSetup(c.nMaxHops, c.nWindow);
        setup.staleFloor = std::chrono::hours(1);
        const SIMRESULT run = SimulateTrace(setup, std::chrono::hours(2), path);
        const auto begunAt = [&run](TRACETIME from, TRACETIME to) {
            std::vector<unsigned> hops;
            for (const auto& [when, hop] : run.begun) {
                if (when >= from && when <= to) {
                    hops.push_back(hop);
                }
            }
            return hops;
        };
        EXPECT_EQ(begunAt(TRACETIME(0), milliseconds(100)), c.first);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const STEP& step = c.steps[i];
            SCOPED_TRACE(testing::Message() << "hop " << step.nAnswered << " answered");
            const TRACETIME at = stepAt(i);
            EXPECT_EQ(begunAt(at, at + milliseconds(50)), step.started);
            for (const auto& [hop, probes] : step.given) {
                unsigned given = 0;
                for (const SIMPROBE& probe : run.probes) {
                    given += probe.ttl == hop && probe.sent <= at + milliseconds(50) ? 1 : 0;
                }
                EXPECT_EQ(given, probes) << "hop " << hop;
            }
        }
    }
}

// A path in time: the router at hop k answers after k * msPerHop ms (its round trip) or after
// routerMs[k], the destination from hop `destination` on after destinationMs (its hop's routers'
// time when 0), and the routers in `silent` never, the probe waiting out its time-out.
struct TIMEDPATH {
    unsigned destination;
    std::set<unsigned> silent;
    DWORD msPerHop = 0;
    DWORD destinationMs = 0;
    std::map<unsigned, DWORD> routerMs = {};

    DWORD RouterMs(unsigned ttl) const {
        const auto own = routerMs.find(ttl);
        return own != routerMs.end() ? own->second : std::max<DWORD>(1, ttl * msPerHop);
    }
    DWORD DestinationMs() const {
        return destinationMs != 0 ? destinationMs : RouterMs(destination);
    }

    SIMPATH Path() const {
        const TIMEDPATH path = *this;
        return [path](unsigned ttl, DWORD, TRACETIME) {
            if (ttl < path.destination && path.silent.count(ttl) != 0) {
                return SIMREPLY{};
            }
            return ttl < path.destination
                       ? SIMREPLY{milliseconds(path.RouterMs(ttl)), Router(ttl)}
                       : SIMREPLY{milliseconds(path.DestinationMs()), kDestination};
        };
    }

    // Expects the requests up to the destination's hop that a sequential trace makes, and no
    // more than the first probes of the window's hops less one beyond it.
    void ExpectProbedAsSequential(const SIMRESULT& run) const {
        for (unsigned ttl = 1; ttl <= destination; ++ttl) {
            EXPECT_EQ(run.ProbesAt(ttl), silent.count(ttl) != 0 ? 1u : 3u) << "hop " << ttl;
        }
        unsigned beyond = 0;
        for (unsigned ttl = destination + 1; ttl <= 255; ++ttl) {
            const unsigned count = run.ProbesAt(ttl);
            if (count != 0) {
                ++beyond;
                EXPECT_EQ(count, 1u) << "hop " << ttl << " past the destination";
            }
        }
        EXPECT_LE(beyond, kWindow - 1);
    }

    // The hops of a trace along it.
    std::vector<HOPINFO> Hops() const {
        std::vector<HOPINFO> hops;
        for (unsigned ttl = 1; ttl < destination; ++ttl) {
            hops.push_back(silent.count(ttl) != 0 ? Failed(IP_REQ_TIMED_OUT)
                                                  : Answered(Router(ttl), RouterMs(ttl)));
        }
        hops.push_back(Answered(kDestination, DestinationMs()));
        return hops;
    }
};

// Echo requests past a destination that answers within the stale interval: at most
// kHopWindow - 1 hops beyond its hop get a probe, and each only its first, wherever the
// destination lies, however fast it and the routers answer, and behind silent routers, a
// stretch of them longer than the window included. The hops are the sequential trace's.
TEST(TracePlanTest, AtMostFiveRequestsGoPastADestinationThatAnswers) {
    struct Case {
        const char* name;
        TIMEDPATH path;
    };
    const std::set<unsigned> stretch = {3, 4, 5, 6, 7, 8, 9};
    const std::set<unsigned> farStretch = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    const Case cases[] = {
        {"destination at hop 1", {1, {}}},
        {"destination at hop 2", {2, {}}},
        {"destination at hop 5", {5, {}}},
        {"destination at hop 29", {29, {}}},
        {"destination at hop 30", {30, {}}},
        {"at hop 1, answering slowly", {1, {}, 0, 300}},
        {"at hop 2, slower than its routers", {2, {}, 1, 300}},
        {"at hop 5, faster than its routers", {5, {}, 40, 1}},
        {"at hop 5, round trips growing with the distance", {5, {}, 10}},
        {"at hop 29, round trips growing with the distance", {29, {}, 10}},
        {"at hop 30, round trips growing with the distance", {30, {}, 10}},
        {"at hop 5 behind silent routers 2 and 4", {5, {2, 4}}},
        {"at hop 10 behind seven silent routers in a row", {10, stretch}},
        {"at hop 29 behind seven silent routers in a row", {29, stretch, 2}},
        // Hops far ahead are probed before the near ones are known.
        {"at hop 10, a hop probed early, round trips growing with the distance", {10, {}, 10}},
        {"at hop 24, a hop probed early, round trips growing with the distance", {24, {}, 5}},
        {"at hop 12, answering far hops before its routers answer near ones", {12, {}, 20, 1}},
        {"at hop 29, far hops answered by routers before hops 1 and 2",
         {29, {}, 1, 0, {{1, 300}, {2, 300}}}},
        {"at hop 25, just past a silent far hop", {25, {24}}},
        {"at hop 20 behind silent routers 10 to 19, far hops among them", {20, farStretch}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SIMRESULT run = SimulateTrace(TraceSetup(30), milliseconds(1000), c.path.Path());
        EXPECT_TRUE(run.bResult);
        EXPECT_EQ(run.hops, c.path.Hops());
        c.path.ExpectProbedAsSequential(run);
    }
}

// A router without a route to the destination answers every probe that reaches it with a
// destination-unreachable, its own hop's too, through its limit of a burst of five, then one a
// second. That hop's answers end the path: the trace reports it, all three probes answered, and
// stops, and no more than the first probes of the window's hops less one go past it, as past a
// destination that answers.
TEST(TracePlanTest, AnUnreachableEndsThePathWhereItIsReported) {
    for (unsigned at = 1; at <= 29; ++at) {
        SCOPED_TRACE(testing::Message() << "unreachable from router " << at);
        SIMSHAPE shape = SIMSHAPE::Uniform(30, milliseconds(20));
        shape.nUnreachableAt = at;
        shape.bUnreachableLimited = TRUE;
        const SIMRESULT run = SimulateTrace(TraceSetup(30), milliseconds(1000), shape.Path());
        EXPECT_TRUE(run.bResult);
        ASSERT_EQ(run.hops.size(), at);
        const DWORD ms = 20 * at;
        EXPECT_EQ(run.hops.back(), Answered(Router(at), ms));
        for (unsigned ttl = 1; ttl <= at; ++ttl) {
            EXPECT_EQ(run.ProbesAt(ttl), 3u) << "hop " << ttl;
        }
        unsigned beyond = 0;
        for (unsigned ttl = at + 1; ttl <= 30; ++ttl) {
            const unsigned count = run.ProbesAt(ttl);
            beyond += count != 0 ? 1 : 0;
            EXPECT_LE(count, 1u) << "hop " << ttl << " past the unreachable";
        }
        EXPECT_LE(beyond, kWindow - 1);
    }
}

// A destination that answers later than the stale interval is taken for a silent one until it
// does: the hops beyond it may then get their probes, but the trace's hops and its requests up
// to the destination stay the sequential trace's.
TEST(TracePlanTest, ADestinationSlowerThanTheStaleIntervalChangesNoHop) {
    const TIMEDPATH path{3, {}, 1, 700};
    const SIMRESULT run = SimulateTrace(TraceSetup(30), milliseconds(1500), path.Path());
    EXPECT_TRUE(run.bResult);
    EXPECT_EQ(run.hops, path.Hops());
    for (unsigned ttl = 1; ttl <= path.destination; ++ttl) {
        EXPECT_EQ(run.ProbesAt(ttl), 3u) << "hop " << ttl;
    }
}

// Silent hops hold no place once they have waited long, and silence past every router's answer
// is either a silent stretch of routers or a destination that drops echo requests. The last hop
// tells which, and when it stays silent too, or a router answers it, every hop is probed at
// once: all the silent hops wait out their time-outs together, each with the one probe a
// sequential trace gives it, so that the trace costs one time-out, not one after another.
TEST(TracePlanTest, SilentHopsWaitOutTheirTimeOutsTogether) {
    struct Case {
        const char* name;
        std::set<unsigned> silent;  // Routers answer every other hop.
    };
    const auto from = [](unsigned first, unsigned last) {
        std::set<unsigned> hops;
        for (unsigned ttl = first; ttl <= last; ++ttl) {
            hops.insert(ttl);
        }
        return hops;
    };
    std::set<unsigned> routerThreeAndDestination = from(11, 30);
    routerThreeAndDestination.insert(3);
    const Case cases[] = {
        {"router 3 silent, then routers to hop 10, then a destination that drops echo requests",
         routerThreeAndDestination},
        {"a destination that drops echo requests after three routers", from(4, 30)},
        {"six silent routers, then routers to the last hop", from(4, 9)},
    };
    constexpr unsigned kMaxHops = 30;
    const TRACETIME timeout = std::chrono::seconds(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<unsigned> silent = c.silent;
        const SIMPATH path = [silent](unsigned ttl, DWORD, TRACETIME) {
            return silent.count(ttl) != 0 ? SIMREPLY{} : SIMREPLY{milliseconds(1), Router(ttl)};
        };
        const SIMRESULT run = SimulateTrace(TraceSetup(kMaxHops), timeout, path);
        EXPECT_TRUE(run.bResult);
        ASSERT_EQ(run.hops.size(), kMaxHops);
        // Every hop's first probe goes out while the first silent one still waits.
        TRACETIME firstSilent = kNever;
        std::set<unsigned> probedInTime;
        for (const SIMPROBE& probe : run.probes) {
            if (silent.count(probe.ttl) != 0) {
                firstSilent = std::min(firstSilent, probe.sent);
            }
        }
        for (const SIMPROBE& probe : run.probes) {
            if (probe.sent < firstSilent + timeout) {
                probedInTime.insert(probe.ttl);
            }
        }
        EXPECT_EQ(probedInTime.size(), kMaxHops)
            << "hops left unprobed while the silent ones waited";
        for (unsigned ttl = 1; ttl <= kMaxHops; ++ttl) {
            const bool isSilent = silent.count(ttl) != 0;
            EXPECT_EQ(run.hops[ttl - 1],
                      isSilent ? Failed(IP_REQ_TIMED_OUT) : Answered(Router(ttl), 1));
            EXPECT_EQ(run.ProbesAt(ttl), isSilent ? 1u : 3u) << "hop " << ttl;
        }
    }
}

}  // namespace
