// SPDX-License-Identifier: MIT
// The tracer against the scripted echo service, which the engine loads through its real binding
// from beside this executable.
#include "engine/icmptracer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/tracer_testing.h"
#include "tests/fakes/scriptedicmp.h"
#ifdef _WIN32
#include "platform/sockets.h"
#endif

using scripted::EchoAnswer;
using scripted::EchoRequest;
using scripted::NoReply;
using scripted::Reply;

// In the global namespace, beside HOPINFO, so that the standard algorithms find them.
static bool operator==(const HOPINFO& a, const HOPINFO& b) {
    return a.dwStatus == b.dwStatus && a.dwAddress == b.dwAddress && a.dwMin == b.dwMin &&
           a.dwAvg == b.dwAvg && a.dwMax == b.dwMax;
}

static std::ostream& operator<<(std::ostream& out, const HOPINFO& hop) {
    return out << "{status " << hop.dwStatus << ", address " << std::hex << hop.dwAddress
               << std::dec << ", " << hop.dwMin << "/" << hop.dwAvg << "/" << hop.dwMax << "}";
}

namespace {

std::atomic<int> g_nameLookups{0};

}  // namespace

// Counts the engine's forward name lookups and passes each on to the system, so that a test can
// tell whether a host text went through name resolution at all: for a dotted address the two
// routes give the same destination.
#ifdef _WIN32
namespace {

using GetHostByNameFn = hostent*(WSAAPI*)(const char*);
GetHostByNameFn g_realGetHostByName = nullptr;

hostent* WSAAPI CountingGetHostByName(const char* name) {
    ++g_nameLookups;
    return g_realGetHostByName(name);
}

// Before any test runs, as the interposed function below is on Linux.
const bool g_countingLookups = [] {
    g_realGetHostByName = reinterpret_cast<GetHostByNameFn>(platform::ReplaceSocketsCall(
        "gethostbyname", reinterpret_cast<void*>(&CountingGetHostByName)));
    return g_realGetHostByName != nullptr;
}();

}  // namespace
#else
extern "C" int gethostbyname_r(const char* name, hostent* entry, char* buffer, size_t size,
                               hostent** result, int* hostError) noexcept {
    using Real = int (*)(const char*, hostent*, char*, size_t, hostent**, int*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "gethostbyname_r"));
    ++g_nameLookups;
    return real(name, entry, buffer, size, result, hostError);
}
#endif

namespace {

DWORD Ip(const char* dotted) {
    return inet_addr(dotted);
}

const DWORD kDestination = Ip("127.0.0.1");
// Routers exist only in the scripts; nothing is ever sent to them.
DWORD Router(unsigned ttl) {
    return htonl((198u << 24) | (18u << 16) | (1u << 8) | (ttl & 0xFF));
}

HOPINFO Answered(DWORD address, DWORD min, DWORD avg, DWORD max) {
    return HOPINFO{0, address, min, avg, max};
}

HOPINFO Failed(DWORD status, DWORD address = 0) {
    return HOPINFO{status, address, 0, 0, 0};
}

// A network as a script: the answer to the nth probe (from 1) at each TTL.
using Path = std::function<EchoAnswer(const EchoRequest& request, int probeOfHop)>;

// The engine probes hops side by side, so the responder runs on several threads at once; the
// service numbers each hop's probes, which still come one after the other.
void Script(Path path) {
    scripted::SetResponder(
        [path](const EchoRequest& request) { return path(request, request.probe); });
}

// Routers answer at TTLs below `hop`, the destination at `hop` and beyond, every probe with
// `roundTrip`.
Path DestinationAt(unsigned hop, DWORD roundTrip = 1) {
    return [hop, roundTrip](const EchoRequest& request, int) {
        const BYTE ttl = request.options.Ttl;
        return ttl < hop ? Reply(Router(ttl), roundTrip, IP_TTL_EXPIRED_TRANSIT)
                         : Reply(request.address, roundTrip);
    };
}

// Forgets the service's script and record once the hop threads of earlier traces are done with
// it.
void ResetService() {
    WaitForHopThreads();
    scripted::Reset();
}

// The TTLs probed, in TTL order, each as often as it was probed: the order in which hops probed
// side by side reach the service is not the trace's.
std::vector<BYTE> ProbedTtls() {
    WaitForHopThreads();
    std::vector<BYTE> ttls;
    for (const EchoRequest& request : scripted::Requests()) {
        ttls.push_back(request.options.Ttl);
    }
    std::sort(ttls.begin(), ttls.end());
    return ttls;
}

// What a sequential trace probes (`sequential`, in TTL order), followed by no more than the
// speculative probes that the window allows beyond the last hop a sequential trace reaches: the
// first probes of at most kHopWindow - 1 hops, wherever they lie.
void ExpectProbedAsSequential(const std::vector<BYTE>& sequential) {
    std::vector<BYTE> probed = ProbedTtls();
    const BYTE last = sequential.empty() ? 0 : sequential.back();
    std::vector<BYTE> upToLast;
    std::map<BYTE, int> beyond;
    for (BYTE ttl : probed) {
        if (ttl <= last) {
            upToLast.push_back(ttl);
        } else {
            EXPECT_EQ(++beyond[ttl], 1) << "hop " << int{ttl} << " past the end probed again";
        }
    }
    EXPECT_EQ(upToLast, sequential);
    EXPECT_LE(beyond.size(), CIcmpTracer::kHopWindow - 1) << "too many hops probed past the end";
}

// TTLs first..last, each `times` times.
std::vector<BYTE> Ttls(unsigned first, unsigned last, unsigned times) {
    std::vector<BYTE> ttls;
    for (unsigned ttl = first; ttl <= last; ++ttl) {
        ttls.insert(ttls.end(), times, static_cast<BYTE>(ttl));
    }
    return ttls;
}

std::vector<BYTE> Concat(std::vector<BYTE> a, const std::vector<BYTE>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Records both notifications and cancels where it is told to.
class RecordingTracer : public CIcmpTracer {
public:
    struct Probe {
        DWORD hop;
        DWORD number;
        PROBEINFO info;
    };

    BOOL OnProbe(DWORD probeNumber, PROBEINFO* probe) override {
        const DWORD hop = static_cast<DWORD>(hopNumbers.size()) + 1;
        probes.push_back(Probe{hop, probeNumber, *probe});
        return hop == cancelAtProbeHop && probeNumber == cancelAtProbeNumber ? FALSE : TRUE;
    }

    BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override {
        hopNumbers.push_back(hopNumber);
        notifiedHops.push_back(*hop);
        return hopNumber == cancelAtHop ? FALSE : TRUE;
    }

    std::vector<Probe> probes;
    std::vector<DWORD> hopNumbers;
    std::vector<HOPINFO> notifiedHops;
    DWORD cancelAtProbeHop = 0;
    DWORD cancelAtProbeNumber = 0;
    DWORD cancelAtHop = 0;
};

std::vector<HOPINFO> Contents(const CHopArray& hops) {
    std::vector<HOPINFO> contents;
    for (int i = 0; i < hops.GetSize(); ++i) {
        contents.push_back(hops[i]);
    }
    return contents;
}

class TracerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetService();
        ASSERT_TRUE(g_icmpBinding.Load());
    }

    void TearDown() override {
        WaitForHopThreads();
        // Every probe closes the echo handle it opened, on every path.
        EXPECT_EQ(scripted::OpenHandles(), 0);
        EXPECT_EQ(scripted::HandleMisuses(), 0);
    }
};

// Given a scripted network, Trace ends with TRUE, notifies and appends the expected hops in
// order, and probes exactly the expected TTLs.
TEST_F(TracerTest, TracesScriptedPaths) {
    struct Case {
        const char* name;
        const char* host;
        BYTE maxHops;
        DWORD probesPerHop;
        Path path;
        std::vector<HOPINFO> hops;
        std::vector<BYTE> probedTtls;
        size_t probeNotifications;
    };
    const DWORD D = kDestination;
    const std::vector<HOPINFO> routersOnly255 = [] {
        std::vector<HOPINFO> hops;
        for (unsigned ttl = 1; ttl <= 255; ++ttl) {
            hops.push_back(Answered(Router(ttl), 3, 3, 3));
        }
        return hops;
    }();
    const Case cases[] = {
        {"nothing answers: one probe per hop, every hop failed", "127.0.0.1", 4, 3,
         [](const EchoRequest&, int) { return NoReply(); },
         std::vector<HOPINFO>(4, Failed(IP_REQ_TIMED_OUT)), Ttls(1, 4, 1), 0},
        {"routers answer and the destination never does: all hops probed",
         "127.0.0.1",
         3,
         2,
         [](const EchoRequest& r, int) {
             return Reply(Router(r.options.Ttl), 10, IP_TTL_EXPIRED_TRANSIT);
         },
         {Answered(Router(1), 10, 10, 10), Answered(Router(2), 10, 10, 10),
          Answered(Router(3), 10, 10, 10)},
         Ttls(1, 3, 2),
         6},
        {"destination answers at hop 3: nothing probed after it",
         "127.0.0.1",
         30,
         3,
         DestinationAt(3, 4),
         {Answered(Router(1), 4, 4, 4), Answered(Router(2), 4, 4, 4), Answered(D, 4, 4, 4)},
         Ttls(1, 3, 3),
         9},
        {"second probe unanswered: hop keeps the first probe's address, times 0",
         "127.0.0.1",
         30,
         3,
         [](const EchoRequest& r, int n) {
             if (r.options.Ttl == 1) {
                 return n == 1 ? Reply(Router(1), 7, IP_TTL_EXPIRED_TRANSIT) : NoReply();
             }
             return Reply(r.address, 2);
         },
         {Failed(IP_REQ_TIMED_OUT, Router(1)), Answered(D, 2, 2, 2)},
         Concat(Ttls(1, 1, 2), Ttls(2, 2, 3)),
         4},
        {"destination answers once, then not: reached all the same",
         "127.0.0.1",
         30,
         3,
         [](const EchoRequest& r, int n) {
             return n == 1 ? Reply(r.address, 5) : NoReply(IP_DEST_HOST_UNREACHABLE);
         },
         {Failed(IP_DEST_HOST_UNREACHABLE, D)},
         Ttls(1, 1, 2),
         1},
        {"router 3 without a route: its unreachable is hop 3's answer and the last",
         "127.0.0.1",
         30,
         3,
         [](const EchoRequest& r, int) {
             const BYTE ttl = r.options.Ttl;
             return ttl < 3 ? Reply(Router(ttl), 1, IP_TTL_EXPIRED_TRANSIT)
                            : Reply(Router(3), 4, IP_DEST_NET_UNREACHABLE);
         },
         {Answered(Router(1), 1, 1, 1), Answered(Router(2), 1, 1, 1), Answered(Router(3), 4, 4, 4)},
         Ttls(1, 3, 3),
         9},
        {"the user's own host reports the destination unreachable at hop 1",
         "127.0.0.1",
         30,
         3,
         [](const EchoRequest&, int) {
             return Reply(Ip("198.18.1.1"), 3000, IP_DEST_HOST_UNREACHABLE);
         },
         {Answered(Ip("198.18.1.1"), 3000, 3000, 3000)},
         Ttls(1, 1, 3),
         3},
        {"maxHops 0: no probe, no hop", "127.0.0.1", 0, 3, DestinationAt(1), {}, {}, 0},
        // Should the loop run past hop 255, the destination answers, so that the fault shows
        // as a wrong result rather than as a trace that never ends.
        {"maxHops 255 ends after hop 255", "127.0.0.1", 255, 1,
         [calls = std::make_shared<std::atomic<int>>(0)](const EchoRequest& r, int) {
             return ++*calls > 255 ? Reply(r.address, 3)
                                   : Reply(Router(r.options.Ttl), 3, IP_TTL_EXPIRED_TRANSIT);
         },
         routersOnly255, Ttls(1, 255, 1), 255},
        {"an echo failure with last-error 0 is not an answer", "127.0.0.1", 2, 3,
         [](const EchoRequest&, int) { return NoReply(0); },
         std::vector<HOPINFO>(2, Failed(IP_GENERAL_FAILURE)), Ttls(1, 2, 1), 0},
        {"forged messages in place of answers: a source quench, a foreign echo reply",
         "127.0.0.1",
         30,
         3,
         [](const EchoRequest& r, int n) {
             switch (r.options.Ttl) {
                 case 1:
                     return Reply(Router(1), 3, IP_TTL_EXPIRED_TRANSIT);
                 case 2:
                     return n == 1 ? Reply(Router(2), 3, IP_TTL_EXPIRED_TRANSIT)
                                   : Reply(Router(1), 3, IP_SOURCE_QUENCH);
                 case 3:
                     return Reply(Router(9), 3);
                 default:
                     return Reply(r.address, 3);
             }
         },
         {Answered(Router(1), 3, 3, 3), Failed(IP_SOURCE_QUENCH, Router(2)),
          Failed(IP_REQ_TIMED_OUT), Answered(D, 3, 3, 3)},
         Concat(Concat(Ttls(1, 1, 3), Ttls(2, 2, 2)), Concat(Ttls(3, 3, 1), Ttls(4, 4, 3))),
         7},
        {"a call returning more than one reply is not an answer",
         "127.0.0.1",
         1,
         3,
         [](const EchoRequest& r, int) {
             EchoAnswer answer = Reply(r.address, 1);
             answer.replies = 2;
             answer.lastError = IP_BAD_REQ;
             return answer;
         },
         {Failed(IP_BAD_REQ)},
         Ttls(1, 1, 1),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetService();
        Script(c.path);
        RecordingTracer tracer;
        CHopArray hops;
        EXPECT_TRUE(tracer.Trace(c.host, hops, c.maxHops, 1000, c.probesPerHop));
        EXPECT_EQ(Contents(hops), c.hops);
        EXPECT_EQ(tracer.notifiedHops, c.hops);
        ExpectProbedAsSequential(c.probedTtls);
        EXPECT_EQ(tracer.probes.size(), c.probeNotifications);
        for (size_t i = 0; i < tracer.hopNumbers.size(); ++i) {
            EXPECT_EQ(tracer.hopNumbers[i], i + 1) << "hop numbers are the TTL, from 1";
        }
    }
}

// Probe numbers count from 1 within each hop, and each notification carries the answering
// node's address and round trip with status 0.
TEST_F(TracerTest, NumbersProbesWithinEachHop) {
    Script([](const EchoRequest& r, int n) {
        const DWORD roundTrip = r.options.Ttl * 10u + static_cast<DWORD>(n);
        return r.options.Ttl < 2 ? Reply(Router(1), roundTrip, IP_TTL_EXPIRED_TRANSIT)
                                 : Reply(r.address, roundTrip);
    });
    RecordingTracer tracer;
    CHopArray hops;
    ASSERT_TRUE(tracer.Trace("127.0.0.1", hops, 30, 1000, 3));
    ASSERT_EQ(tracer.probes.size(), 6u);
    for (size_t i = 0; i < tracer.probes.size(); ++i) {
        const RecordingTracer::Probe& probe = tracer.probes[i];
        const DWORD hop = static_cast<DWORD>(i / 3 + 1);
        const DWORD number = static_cast<DWORD>(i % 3 + 1);
        EXPECT_EQ(probe.hop, hop);
        EXPECT_EQ(probe.number, number);
        EXPECT_EQ(probe.info.dwStatus, 0u);
        EXPECT_EQ(probe.info.dwAddress, hop == 1 ? Router(1) : kDestination);
        EXPECT_EQ(probe.info.dwRoundTrip, hop * 10 + number);
    }
}

// min and max compare unsigned, the sum is 32 bits wide and wraps, and the average divides by
// the number of probes per hop, truncating.
TEST_F(TracerTest, ComputesHopTimes) {
    struct Case {
        std::vector<DWORD> roundTrips;
        HOPINFO hop;
    };
    const DWORD D = kDestination;
    const Case cases[] = {
        {{1, 2, 4}, Answered(D, 1, 2, 4)},  // 7 / 3 truncates to 2.
        {{5, 5, 5}, Answered(D, 5, 5, 5)},
        {{9, 0, 3}, Answered(D, 0, 4, 9)},
        {{0xFFFFFFFF, 2, 1}, Answered(D, 1, 0, 0xFFFFFFFF)},  // The sum wraps to 2.
        {{0x80000000, 0x80000000}, Answered(D, 0x80000000, 0, 0x80000000)},
        {{0xFFFFFFFF}, Answered(D, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.roundTrips));
        ResetService();
        const std::vector<DWORD> roundTrips = c.roundTrips;
        Script([roundTrips](const EchoRequest& r, int n) {
            return Reply(r.address, roundTrips[static_cast<size_t>(n - 1)]);
        });
        RecordingTracer tracer;
        CHopArray hops;
        ASSERT_TRUE(
            tracer.Trace("127.0.0.1", hops, 30, 1000, static_cast<DWORD>(c.roundTrips.size())));
        EXPECT_EQ(Contents(hops), std::vector<HOPINFO>{c.hop});
    }
}

// A notification that returns FALSE ends the trace with ERROR_CANCELLED at once: no further
// probe, and the cancelled hop is not appended.
TEST_F(TracerTest, CancelsFromEitherNotification) {
    struct Case {
        const char* name;
        DWORD probeHop, probeNumber, hop;  // Where to cancel; 0 for never.
        int appended;
        size_t notifiedHops;
    };
    const Case cases[] = {
        {"OnProbe, first probe of the trace", 1, 1, 0, 0, 0},
        {"OnProbe, hop 2 probe 2", 2, 2, 0, 1, 1},
        {"OnHop, hop 2", 0, 0, 2, 1, 2},
        {"OnHop, the destination's hop", 0, 0, 3, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetService();
        Script(DestinationAt(3));
        RecordingTracer tracer;
        tracer.cancelAtProbeHop = c.probeHop;
        tracer.cancelAtProbeNumber = c.probeNumber;
        tracer.cancelAtHop = c.hop;
        CHopArray hops;
        SetLastError(0);
        EXPECT_FALSE(tracer.Trace("127.0.0.1", hops, 30, 1000, 3));
        EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
        EXPECT_EQ(hops.GetSize(), c.appended);
        EXPECT_EQ(tracer.notifiedHops.size(), c.notifiedHops);
    }
}

// With no echo handle to be had at all, the trace ends at its first probe with FALSE and the
// service's last-error code, having notified nothing: the hop being reported is refused its
// handle while no other probe of the trace holds one, as a sequential trace is.
TEST_F(TracerTest, StopsWhenNoEchoHandleOpens) {
    Script(DestinationAt(99, 2));
    scripted::LimitOpenHandles(0, ERROR_NOT_ENOUGH_MEMORY);
    RecordingTracer tracer;
    CHopArray hops;
    SetLastError(0);
    EXPECT_FALSE(tracer.Trace("127.0.0.1", hops, 4, 1000, 3));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(hops.GetSize(), 0);
    EXPECT_TRUE(tracer.notifiedHops.empty());
    EXPECT_TRUE(tracer.probes.empty());
    WaitForHopThreads();
    EXPECT_TRUE(scripted::Requests().empty());
}

// A process short of descriptors or processes has handles refused while others are open. A hop
// probed ahead that is refused one tries again once it is the hop being reported and a handle
// has come free, so that the trace gives the rows that one hop at a time gives, whose single
// handle is never refused: with one handle or two at a time, the same hops as without a limit.
// Every probe takes a moment, so that the hops' probes are out at the same time.
TEST_F(TracerTest, HandlesRefusedForWantOfDescriptorsChangeNoHop) {
    auto path = [](const EchoRequest& r, int n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const unsigned ttl = r.options.Ttl;
        if (ttl == 3) {
            return NoReply();
        }
        const DWORD roundTrip = ttl * 10u + static_cast<DWORD>(n);
        return ttl < 6 ? Reply(Router(ttl), roundTrip, IP_TTL_EXPIRED_TRANSIT)
                       : Reply(r.address, roundTrip);
    };
    Script(path);
    RecordingTracer unlimited;
    CHopArray expected;
    ASSERT_TRUE(unlimited.Trace("127.0.0.1", expected, 30, 1000, 3));
    for (int most : {1, 2}) {
        SCOPED_TRACE(std::to_string(most) + " handles at a time");
        ResetService();
        Script(path);
        scripted::LimitOpenHandles(most, ERROR_NOT_ENOUGH_MEMORY);
        RecordingTracer tracer;
        CHopArray hops;
        EXPECT_TRUE(tracer.Trace("127.0.0.1", hops, 30, 1000, 3)) << GetLastError();
        EXPECT_EQ(Contents(hops), Contents(expected));
        EXPECT_EQ(tracer.notifiedHops, unlimited.notifiedHops);
        EXPECT_EQ(tracer.probes.size(), unlimited.probes.size());
        WaitForHopThreads();
        EXPECT_GT(scripted::RefusedHandles(), 0) << "no handle was refused: the test shows nothing";
    }
}

// Another part of the program may hold the last descriptor for a moment while nothing of the
// trace holds one: the hop being reported is refused its handle, tries again after short
// pauses, and the trace goes on once the descriptor is free again.
TEST_F(TracerTest, AHandleRefusedForAMomentIsTriedAgain) {
    Script(DestinationAt(3, 1));
    scripted::LimitOpenHandles(0, ERROR_NOT_ENOUGH_MEMORY);
    std::thread release([] {
        while (scripted::RefusedHandles() == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        scripted::LimitOpenHandles(-1, 0);
    });
    RecordingTracer tracer;
    CHopArray hops;
    EXPECT_TRUE(tracer.Trace("127.0.0.1", hops, 30, 1000, 3)) << GetLastError();
    release.join();
    EXPECT_EQ(hops.GetSize(), 3);
}

// --- The side-by-side engine against the sequential algorithm -----------------------------------

// One notification with everything it carried: a probe's number and record, or a hop's number
// and record.
struct EVENT {
    char kind;  // 'p' or 'h'.
    DWORD number;
    std::vector<DWORD> fields;
    // A hop's name as its work found it: "-" for none, "?" when no work ran for it.
    std::string name = {};
    bool operator==(const EVENT&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EVENT& event) {
    out << event.kind << event.number << "{";
    for (DWORD field : event.fields) {
        out << " " << field;
    }
    return out << " " << event.name << " }";
}

// The hop work of the differential tests: names a hop by its address, as a reverse lookup
// would, except addresses whose last octet is a multiple of three, which have no name. It
// keeps each hop's name for OnHop, as the reporter does.
class CNamingWork final : public CHopWork {
public:
    BOOL DoHopWork(DWORD hopNumber, DWORD address, BOOL) override {
        unsigned char octets[4];
        std::memcpy(octets, &address, sizeof octets);
        const bool named = octets[3] % 3 != 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names[hopNumber] = {address, named ? "name-" + std::to_string(octets[3]) : "-"};
        return named ? TRUE : FALSE;
    }

    // The name found for the hop at `address`; "?" when its work did not run for it.
    std::string NameOf(DWORD hopNumber, DWORD address) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_names.find(hopNumber);
        return found != m_names.end() && found->second.first == address ? found->second.second
                                                                        : "?";
    }

private:
    std::mutex m_mutex;
    std::map<DWORD, std::pair<DWORD, std::string>> m_names;
};

// Records every notification, checks that it comes on the thread that started the trace, and
// cancels at the nth notification when told to. Its threads start through `starter`. The
// service learns which TTL each thread probes, for FailHandle: a hop thread its hop's, and the
// trace's own thread, which probes only the hop being reported when that hop's thread cannot
// start, the hop after the last one notified.
class EventTracer : public CIcmpTracer {
public:
    explicit EventTracer(const THREADLIMIT& limit = {})
        : starter(limit,
                  [](DWORD hop) { scripted::ProbeTtlOnThisThread(static_cast<BYTE>(hop)); }) {
        scripted::ProbeTtlOnThisThread(1);
    }
    ~EventTracer() { scripted::ProbeTtlOnThisThread(0); }

    BOOL OnProbe(DWORD probeNumber, PROBEINFO* probe) override {
        events.push_back(
            EVENT{'p', probeNumber, {probe->dwStatus, probe->dwAddress, probe->dwRoundTrip}});
        return Next();
    }
    BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override {
        events.push_back(
            EVENT{'h',
                  hopNumber,
                  {hop->dwStatus, hop->dwAddress, hop->dwMin, hop->dwAvg, hop->dwMax},
                  hop->dwStatus == 0 ? m_pNames->NameOf(hopNumber, hop->dwAddress) : ""});
        scripted::ProbeTtlOnThisThread(static_cast<BYTE>(hopNumber + 1));
        return Next();
    }
    std::shared_ptr<CHopWork> GetHopWork() override {
        m_pNames = std::make_shared<CNamingWork>();
        return m_pNames;
    }
    BOOL BeginThread(DWORD hopNumber, platform::THREADPROC proc, void* param,
                     platform::HTHREAD* thread) override {
        return starter.Start(hopNumber, proc, param, thread);
    }

    std::vector<EVENT> events;
    size_t cancelAt = 0;  // The notification (from 1) that returns FALSE; 0 for none.
    bool offThread = false;
    CThreadStarter starter;

private:
    BOOL Next() {
        offThread = offThread || std::this_thread::get_id() != m_thread;
        return events.size() == cancelAt ? FALSE : TRUE;
    }

    std::thread::id m_thread = std::this_thread::get_id();
    std::shared_ptr<CNamingWork> m_pNames = std::make_shared<CNamingWork>();
};

// What a trace showed its caller.
struct SHOWN {
    BOOL result;
    DWORD lastError;  // Only when `result` is FALSE.
    std::vector<EVENT> events;
    std::vector<HOPINFO> hops;
    bool operator==(const SHOWN&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SHOWN& shown) {
    out << "result " << shown.result << " error " << shown.lastError << "\n";
    for (const EVENT& event : shown.events) {
        out << "  " << event << "\n";
    }
    return out;
}

struct SCENARIO {
    Path path;
    BYTE maxHops = 30;
    DWORD probesPerHop = 3;
    size_t cancelAt = 0;
    int failTtl = 0;  // The probe whose echo handle never opens (FailHandle), when not 0.
    int failProbe = 0;
    int mostHandles = -1;  // How many echo handles may be open at once; -1 for no limit.
};

// The scenario traced one hop after another (`limit` null), or by Trace with its thread starts
// limited so; `refused` counts the starts refused.
SHOWN RunTrace(const SCENARIO& scenario, const THREADLIMIT* limit, int* refused = nullptr) {
    ResetService();
    Script(scenario.path);
    scripted::LimitOpenHandles(scenario.mostHandles, ERROR_NOT_ENOUGH_MEMORY);
    if (scenario.failTtl != 0) {
        scripted::FailHandle(static_cast<BYTE>(scenario.failTtl), scenario.failProbe,
                             ERROR_NOT_ENOUGH_MEMORY);
    }
    EventTracer tracer(limit != nullptr ? *limit : THREADLIMIT{});
    tracer.cancelAt = scenario.cancelAt;
    CHopArray hops;
    SetLastError(0);
    SHOWN shown;
    shown.result =
        limit == nullptr
            ? SequentialTrace(
                  tracer, "127.0.0.1", hops, scenario.maxHops, 1000, scenario.probesPerHop,
                  [](unsigned ttl) { scripted::ProbeTtlOnThisThread(static_cast<BYTE>(ttl)); })
            : tracer.Trace("127.0.0.1", hops, scenario.maxHops, 1000, scenario.probesPerHop);
    shown.lastError = shown.result ? 0 : GetLastError();
    shown.events = tracer.events;
    shown.hops = Contents(hops);
    EXPECT_FALSE(tracer.offThread) << "a notification came on another thread";
    WaitForHopThreads();
    if (refused != nullptr) {
        *refused += tracer.starter.Refused();
    }
    return shown;
}

class DifferentialTest : public TracerTest {
protected:
    // Trace, with its threads as they come and with them limited as `shortOfThreads` says,
    // shows what the sequential algorithm shows.
    // Returns what the sequential algorithm showed.
    SHOWN ExpectSameAsSequential(const SCENARIO& scenario, const THREADLIMIT& shortOfThreads) {
        const SHOWN sequential = RunTrace(scenario, nullptr);
        EXPECT_EQ(RunTrace(scenario, &kEveryThread), sequential) << "threads as they come";
        EXPECT_EQ(RunTrace(scenario, &shortOfThreads, &m_nRefused), sequential)
            << "short of threads";
        return sequential;
    }

    const THREADLIMIT kEveryThread{};
    int m_nRefused = 0;  // Thread starts refused, so that a test can tell that it showed something.
};

// Routers answer below hop `destination` except at the hops in `silent`, the destination from
// there on; hop `halfHop` answers its first probe only.
Path ScriptedPath(unsigned destination, std::vector<unsigned> silent, unsigned halfHop = 0) {
    return [=](const EchoRequest& r, int n) {
        const unsigned ttl = r.options.Ttl;
        if (std::find(silent.begin(), silent.end(), ttl) != silent.end()) {
            return NoReply();
        }
        if (ttl == halfHop && n > 1) {
            return NoReply(IP_DEST_HOST_UNREACHABLE);
        }
        const DWORD roundTrip = ttl * 10u + static_cast<DWORD>(n);
        return ttl < destination ? Reply(Router(ttl), roundTrip, IP_TTL_EXPIRED_TRANSIT)
                                 : Reply(r.address, roundTrip);
    };
}

// Routers answer below hop `refusing`; from there on its router answers with a net-unreachable.
Path RefusingPath(unsigned refusing) {
    return [refusing](const EchoRequest& r, int n) {
        const unsigned ttl = r.options.Ttl;
        const DWORD roundTrip = ttl * 10u + static_cast<DWORD>(n);
        return ttl < refusing ? Reply(Router(ttl), roundTrip, IP_TTL_EXPIRED_TRANSIT)
                              : Reply(Router(refusing), roundTrip, IP_DEST_NET_UNREACHABLE);
    };
}

// Every probe is answered by the user's own host with a host-unreachable, as when the
// destination is a free address on the user's own link.
Path OwnHostUnreachable() {
    return [](const EchoRequest&, int n) {
        return Reply(Ip("198.18.1.1"), 3000 + static_cast<DWORD>(n), IP_DEST_HOST_UNREACHABLE);
    };
}

// Router `refusing` has no route to the destination, and router `silent` before it sends no
// time-exceeded.
Path NoRouteAfter(unsigned refusing, unsigned silent) {
    return [refusing, silent](const EchoRequest& r, int n) {
        const unsigned ttl = r.options.Ttl;
        if (ttl == silent) {
            return NoReply();
        }
        return RefusingPath(refusing)(r, n);
    };
}

TEST_F(DifferentialTest, ScriptedPathsGiveTheSequentialEvents) {
    struct Case {
        const char* name;
        SCENARIO scenario;
    };
    const Case cases[] = {
        {"every hop answers, destination at hop 5", {ScriptedPath(5, {})}},
        {"destination at hop 1", {ScriptedPath(1, {})}},
        {"silent hops 2 and 3", {ScriptedPath(6, {2, 3})}},
        {"destination never answers", {ScriptedPath(99, {}), 12}},
        {"nothing answers", {ScriptedPath(99, {1, 2, 3, 4, 5, 6, 7, 8}), 8}},
        {"a failing second probe at hop 3", {ScriptedPath(5, {}, 3)}},
        {"a failing second probe at the destination", {ScriptedPath(4, {}, 4)}},
        {"maxHops stops before the destination", {ScriptedPath(9, {}), 4}},
        {"one probe a hop", {ScriptedPath(5, {2}), 30, 1}},
        {"cancel at the first probe", {ScriptedPath(5, {}), 30, 3, 1}},
        {"cancel at hop 2's second probe", {ScriptedPath(5, {}), 30, 3, 6}},
        {"cancel at hop 2", {ScriptedPath(5, {}), 30, 3, 8}},
        {"cancel at the destination's hop", {ScriptedPath(3, {}), 30, 3, 12}},
        {"cancel at a hop behind a silent one", {ScriptedPath(6, {2}), 30, 3, 6}},
        {"no handle for hop 2's second probe", {ScriptedPath(5, {}), 30, 3, 0, 2, 2}},
        {"no handle for hop 4's third probe", {ScriptedPath(6, {2}), 30, 3, 0, 4, 3}},
        {"one handle at a time", {ScriptedPath(8, {3}), 30, 3, 0, 0, 0, 1}},
        {"two handles at a time", {ScriptedPath(8, {2, 5}), 30, 3, 0, 0, 0, 2}},
        {"one handle at a time, cancel at hop 3", {ScriptedPath(6, {}), 30, 3, 12, 0, 0, 1}},
        {"one handle at a time, none for hop 4's second probe",
         {ScriptedPath(6, {}), 30, 3, 0, 4, 2, 1}},
        {"net-unreachable from router 3 on", {RefusingPath(3), 8}},
        {"net-unreachable from router 5 on, 30 hops", {RefusingPath(5)}},
        {"host-unreachable from the user's own host", {OwnHostUnreachable()}},
        {"router 4 without a route behind silent router 2", {NoRouteAfter(4, 2)}},
        {"destination at hop 10, a hop probed early", {ScriptedPath(10, {})}},
        {"destination at hop 24, a hop probed early", {ScriptedPath(24, {})}},
        {"silent far hops 6, 15 and 24 before the destination at hop 29",
         {ScriptedPath(29, {6, 15, 24})}},
        {"hop 1 silent, routers answering the hops after it", {ScriptedPath(12, {1})}},
        {"a failing second probe at a far hop", {ScriptedPath(20, {}, 15)}},
    };
    // A process short of threads: none start, none for every other hop, or no more than two
    // run at once.
    const THREADLIMIT shortOfThreads[] = {
        {TRUE, {}, 0},
        {FALSE, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}, 0},
        {FALSE, {}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const THREADLIMIT& limit : shortOfThreads) {
            SCOPED_TRACE(limit.bNone              ? "no thread starts"
                         : limit.nMostAtOnce != 0 ? "two threads at once"
                                                  : "no thread for every other hop");
            const SHOWN shown = ExpectSameAsSequential(c.scenario, limit);
            if (c.scenario.failTtl != 0) {
                EXPECT_EQ(shown.lastError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY))
                    << "the handle that never opens did not end the trace";
            }
        }
    }
    EXPECT_GT(m_nRefused, 0) << "no thread start was refused: the test shows nothing";
}

// A random path: each hop's probes answered by a router, by the destination, or not at all,
// with random round trips, cancels and failing handles. With `otherReplies`, some probes draw
// an ICMP error or an echo reply from another source instead, and the service may let only one
// or two handles be open at once.
SCENARIO RandomScenario(std::mt19937& random, bool otherReplies) {
    static const DWORD kOtherStatuses[] = {IP_DEST_NET_UNREACHABLE, IP_DEST_HOST_UNREACHABLE,
                                           IP_SOURCE_QUENCH, IP_PARAM_PROBLEM, IP_SUCCESS};
    // Decided beforehand, so that both traces meet the same network.
    std::map<std::pair<unsigned, int>, EchoAnswer> answers;
    const unsigned maxHops = 1 + random() % 12;
    const DWORD probesPerHop = 1 + random() % 3;
    for (unsigned ttl = 1; ttl <= maxHops; ++ttl) {
        for (int n = 1; n <= static_cast<int>(probesPerHop); ++n) {
            const unsigned pick = random() % 10;
            const DWORD roundTrip =
                random() % 4 == 0 ? 0xFFFFFFF0u + random() % 16 : random() % 200;
            answers[{ttl, n}] =
                pick < 2   ? NoReply(pick == 0 ? IP_REQ_TIMED_OUT : 0)
                : pick < 4 ? Reply(kDestination, roundTrip)
                : otherReplies && pick == 9
                    ? Reply(Router(ttl + 1), roundTrip, kOtherStatuses[random() % 5])
                    : Reply(Router(ttl), roundTrip, IP_TTL_EXPIRED_TRANSIT);
        }
    }
    SCENARIO scenario;
    scenario.path = [answers](const EchoRequest& r, int n) {
        return answers.at({r.options.Ttl, n});
    };
    scenario.maxHops = static_cast<BYTE>(maxHops);
    scenario.probesPerHop = probesPerHop;
    scenario.cancelAt = random() % 3 == 0 ? 1 + random() % 12 : 0;
    if (random() % 4 == 0) {
        scenario.failTtl = 1 + static_cast<int>(random() % maxHops);
        scenario.failProbe = 1 + static_cast<int>(random() % probesPerHop);
    }
    if (otherReplies) {
        scenario.mostHandles = static_cast<int>(random() % 3) - 1;
        if (scenario.mostHandles == 0) {
            scenario.mostHandles = -1;
        }
    }
    return scenario;
}

// A process short of threads: none start, none for a random choice of hops, or no more than
// one to three run at once.
THREADLIMIT RandomShortOfThreads(std::mt19937& random, unsigned maxHops) {
    THREADLIMIT limit;
    switch (random() % 3) {
        case 0:
            limit.bNone = TRUE;
            break;
        case 1:
            for (DWORD hop = 1; hop <= maxHops; ++hop) {
                if (random() % 2 == 0) {
                    limit.refusedHops.insert(hop);
                }
            }
            break;
        default:
            limit.nMostAtOnce = 1 + random() % 3;
            break;
    }
    return limit;
}

TEST_F(DifferentialTest, RandomPathsGiveTheSequentialEvents) {
    std::mt19937 random(20261220);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const SCENARIO scenario = RandomScenario(random, false);
        ExpectSameAsSequential(scenario, RandomShortOfThreads(random, scenario.maxHops));
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_GT(m_nRefused, 0) << "no thread start was refused: the test shows nothing";
}

TEST_F(DifferentialTest, RandomPathsWithOtherRepliesAndFewHandlesGiveTheSequentialEvents) {
    std::mt19937 random(20270121);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const SCENARIO scenario = RandomScenario(random, true);
        ExpectSameAsSequential(scenario, RandomShortOfThreads(random, scenario.maxHops));
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_GT(m_nRefused, 0) << "no thread start was refused: the test shows nothing";
}

// A trace that has returned is left alone: hop threads still waiting for answers send nothing
// more and touch neither the tracer nor its array, which are gone by the time the answers come.
TEST_F(TracerTest, ProbesInFlightTouchNothingAfterACancel) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        unsigned waiting = 0;
    };
    auto gate = std::make_shared<Gate>();
    scripted::SetResponder([gate](const EchoRequest& r) {
        if (r.options.Ttl > 1) {
            std::unique_lock<std::mutex> lock(gate->mutex);
            ++gate->waiting;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        }
        return Reply(Router(r.options.Ttl), 1, IP_TTL_EXPIRED_TRANSIT);
    });
    // Cancels at hop 1 once the other hops of the window are all waiting for their answers (hop
    // 1's own thread has ended, and every hop thread still running is inside the service), so
    // that every probe the trace sent is inside the service when Trace returns.
    class CancellingTracer : public RecordingTracer {
    public:
        explicit CancellingTracer(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
        BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override {
            std::unique_lock<std::mutex> lock(m_gate->mutex);
            m_gate->changed.wait_for(lock, std::chrono::seconds(20), [&] {
                return m_gate->waiting >= CIcmpTracer::kHopWindow - 1 &&
                       m_gate->waiting == CIcmpTracer::HopThreadsRunning();
            });
            RecordingTracer::OnHop(hopNumber, hop);
            return FALSE;
        }

    private:
        std::shared_ptr<Gate> m_gate;
    };
    {
        auto tracer = std::make_unique<CancellingTracer>(gate);
        auto hops = std::make_unique<CHopArray>();
        SetLastError(0);
        EXPECT_FALSE(tracer->Trace("127.0.0.1", *hops, 30, 1000, 3));
        EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
        EXPECT_EQ(tracer->notifiedHops.size(), 1u);
        EXPECT_EQ(hops->GetSize(), 0);
    }
    // Hops 2 onwards are blocked in their first probe.
    EXPECT_GE(CIcmpTracer::HopThreadsRunning(), 1u);
    const size_t requestsAtReturn = scripted::Requests().size();
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    WaitForHopThreads();
    EXPECT_EQ(scripted::Requests().size(), requestsAtReturn) << "a probe went out after the end";
}

// Each hop whose every probe is answered has the tracer's hop work done once, with the address
// OnHop will give, on the thread that probed it, and before that hop's OnHop: with hop 1 held
// back until the work of hops 2 and 4 has run and hop 3 has sent its last probe, before OnHop
// reaches any of them. A hop with an unanswered probe has no work done.
TEST_F(TracerTest, EachAnsweredHopsWorkRunsOnItsOwnThreadBeforeItsTurn) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<unsigned, int> probes;
        std::set<DWORD> worked;
        std::map<unsigned, std::thread::id> probedOn;
        struct Work {
            DWORD hop;
            DWORD address;
            size_t hopsBefore;  // OnHop calls made by then.
            bool onItsThread;   // On the thread that sent the hop's last probe.
        };
        std::vector<Work> work;
        size_t hopsNotified = 0;
    };
    auto gate = std::make_shared<Gate>();
    scripted::SetResponder([gate](const EchoRequest& r) {
        const unsigned ttl = r.options.Ttl;
        std::unique_lock<std::mutex> lock(gate->mutex);
        const int n = r.probe;
        gate->probes[ttl] = n;
        gate->probedOn[ttl] = std::this_thread::get_id();
        gate->changed.notify_all();
        if (ttl == 1 && n == 1) {
            gate->changed.wait_for(lock, std::chrono::seconds(20), [&] {
                return gate->worked.count(2) != 0 && gate->worked.count(4) != 0 &&
                       gate->probes[3] == 3;
            });
        }
        if (ttl == 3 && n == 3) {
            return NoReply();
        }
        return ttl < 5 ? Reply(Router(ttl), 1, IP_TTL_EXPIRED_TRANSIT) : Reply(r.address, 1);
    });
    class CRecordingWork final : public CHopWork {
    public:
        explicit CRecordingWork(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
        BOOL DoHopWork(DWORD hopNumber, DWORD address, BOOL) override {
            std::lock_guard<std::mutex> lock(m_gate->mutex);
            m_gate->work.push_back({hopNumber, address, m_gate->hopsNotified,
                                    m_gate->probedOn[hopNumber] == std::this_thread::get_id()});
            m_gate->worked.insert(hopNumber);
            m_gate->changed.notify_all();
            return TRUE;
        }

    private:
        std::shared_ptr<Gate> m_gate;
    };
    class CWorkingTracer : public RecordingTracer {
    public:
        explicit CWorkingTracer(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
        std::shared_ptr<CHopWork> GetHopWork() override {
            return std::make_shared<CRecordingWork>(m_gate);
        }
        BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override {
            std::lock_guard<std::mutex> lock(m_gate->mutex);
            ++m_gate->hopsNotified;
            return RecordingTracer::OnHop(hopNumber, hop);
        }

    private:
        std::shared_ptr<Gate> m_gate;
    };
    CWorkingTracer tracer(gate);
    CHopArray hops;
    ASSERT_TRUE(tracer.Trace("127.0.0.1", hops, 30, 1000, 3));
    WaitForHopThreads();
    std::map<DWORD, int> times;
    std::lock_guard<std::mutex> lock(gate->mutex);
    for (const Gate::Work& w : gate->work) {
        SCOPED_TRACE(w.hop);
        ++times[w.hop];
        EXPECT_LT(w.hopsBefore, w.hop) << "done after its OnHop";
        EXPECT_TRUE(w.onItsThread) << "done on another thread than its probes";
        if (w.hop <= static_cast<DWORD>(hops.GetSize())) {
            EXPECT_EQ(w.address, hops[static_cast<int>(w.hop - 1)].dwAddress);
            EXPECT_EQ(hops[static_cast<int>(w.hop - 1)].dwStatus, 0u);
        }
    }
    EXPECT_EQ(times[1], 1);
    EXPECT_EQ(times[2], 1);
    EXPECT_EQ(times[3], 0);
    EXPECT_EQ(times[4], 1);
    EXPECT_EQ(times[5], 1);
    for (const Gate::Work& w : gate->work) {
        if (w.hop == 2 || w.hop == 4) {
            EXPECT_EQ(w.hopsBefore, 0u) << "hop " << w.hop << " done only in its turn";
        }
    }
}

// A dotted-decimal host is used as it stands; anything else, 255.255.255.255 included, goes to
// name resolution, and a name that does not resolve, or resolves to an address that is not
// unicast, ends the trace before any probe, whatever maxHops is.
TEST_F(TracerTest, ResolvesOnlyWhatIsNotDotted) {
    struct Case {
        const char* host;
        BYTE maxHops;
        BOOL result;
        DWORD destination;
        int lookups;
    };
    const Case cases[] = {
        {"127.0.0.1", 30, TRUE, Ip("127.0.0.1"), 0}, {"127.1", 30, TRUE, Ip("127.0.0.1"), 0},
        {"localhost", 30, TRUE, Ip("127.0.0.1"), 1}, {"255.255.255.255", 30, FALSE, 0, 1},
        {"no-such-host.invalid", 0, FALSE, 0, 1},
    };
#ifdef _WIN32
    ASSERT_TRUE(g_countingLookups) << "the lookups of name resolution cannot be counted";
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        ResetService();
        Script(DestinationAt(1));
        g_nameLookups = 0;
        SetLastError(0);
        RecordingTracer tracer;
        CHopArray hops;
        EXPECT_EQ(tracer.Trace(c.host, hops, c.maxHops, 1000, 1), c.result);
        EXPECT_EQ(g_nameLookups.load(), c.lookups);
        WaitForHopThreads();
        const std::vector<EchoRequest> requests = scripted::Requests();
        if (c.result) {
            ASSERT_FALSE(requests.empty());
            for (const EchoRequest& request : requests) {
                EXPECT_EQ(request.address, c.destination);
            }
            EXPECT_EQ(hops.GetSize(), 1);
        } else {
            EXPECT_EQ(scripted::CreateFileCalls(), 0);
            EXPECT_TRUE(tracer.notifiedHops.empty());
            EXPECT_NE(GetLastError(), 0u) << "the resolver's failure is left as last-error";
        }
    }
}

// Only unicast destinations are traced: an address in 0.0.0.0/8, 224.0.0.0/4 or 240.0.0.0/4, or
// 255.255.255.255, ends the trace before its first probe, with no notification, as a host that
// does not resolve does, whatever the echo service would make of it. The addresses at the
// borders of those ranges are traced.
TEST_F(TracerTest, RefusesDestinationsThatAreNotUnicast) {
    class CResolvedTracer final : public RecordingTracer {
    public:
        void OnResolved(DWORD) override { ++resolved; }
        int resolved = 0;
    };
    struct Case {
        const char* host;
        BOOL traced;
    };
    const Case cases[] = {
        {"0.0.0.0", FALSE},        {"0.1.2.3", FALSE},         {"0.255.255.255", FALSE},
        {"224.0.0.1", FALSE},      {"239.255.255.255", FALSE}, {"240.0.0.1", FALSE},
        {"254.1.1.1", FALSE},      {"255.255.255.255", FALSE}, {"1.0.0.0", TRUE},
        {"223.255.255.255", TRUE}, {"127.255.255.255", TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        ResetService();
        Script(DestinationAt(1));
        CResolvedTracer tracer;
        CHopArray hops;
        SetLastError(0);
        EXPECT_EQ(tracer.Trace(c.host, hops, 30, 1000, 3), c.traced);
        if (c.traced) {
            EXPECT_EQ(hops.GetSize(), 1);
            continue;
        }
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(IP_BAD_DESTINATION));
        EXPECT_EQ(scripted::CreateFileCalls(), 0);
        EXPECT_EQ(tracer.resolved, 0);
        EXPECT_TRUE(tracer.notifiedHops.empty());
        EXPECT_EQ(hops.GetSize(), 0);
    }
}

// What a trace asks of the echo service: one handle per probe, the destination, 32 bytes of
// 'E', the hop's TTL with TOS 0, no flags and no IP options, the trace's time-out, and a
// reply buffer of the data size plus one reply record.
TEST_F(TracerTest, SendsTheRequestsOfATrace) {
    Script(DestinationAt(3));
    RecordingTracer tracer;
    CHopArray hops;
    ASSERT_TRUE(tracer.Trace("127.0.0.1", hops, 30, 1234, 2));
    WaitForHopThreads();
    const std::vector<EchoRequest> requests = scripted::Requests();
    std::vector<HANDLE> handles;
    std::map<int, int> probesAt;
    for (size_t i = 0; i < requests.size(); ++i) {
        const EchoRequest& r = requests[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.address, kDestination);
        EXPECT_EQ(r.data, std::vector<BYTE>(32, 'E'));
        ASSERT_TRUE(r.hasOptions);
        ++probesAt[r.options.Ttl];
        EXPECT_EQ(r.options.Tos, 0);
        EXPECT_EQ(r.options.Flags, 0);
        EXPECT_EQ(r.options.OptionsSize, 0);
        EXPECT_EQ(r.options.OptionsData, nullptr);
        EXPECT_TRUE(r.hasReplyBuffer);
        EXPECT_EQ(r.replySize, 32 + sizeof(ICMP_ECHO_REPLY));
        EXPECT_EQ(r.timeoutMs, 1234u);
        handles.push_back(r.handle);
    }
    EXPECT_EQ(probesAt[1], 2);
    EXPECT_EQ(probesAt[2], 2);
    EXPECT_EQ(probesAt[3], 2);
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end())
        << "every probe opens its own echo handle";
}

// SendProbe sizes the reply buffer from max(dataSize, 8), and writes only what its outcome
// defines: address and round trip on an answer, the status alone otherwise, nothing at all when
// no handle opens.
TEST_F(TracerTest, SendProbeFillsOnlyWhatTheOutcomeDefines) {
    struct Case {
        BYTE dataSize;
        EchoAnswer answer;
        int failingCreate;
        BOOL result;
        PROBEINFO probe;  // Starting from {1, 2, 3}.
    };
    const DWORD R = Router(5);
    const DWORD D = kDestination;
    const Case cases[] = {
        {0, Reply(R, 17, IP_TTL_EXPIRED_TRANSIT), 0, TRUE, {1, R, 17}},
        {5, Reply(D, 0), 0, TRUE, {1, D, 0}},
        {8, NoReply(IP_REQ_TIMED_OUT), 0, TRUE, {IP_REQ_TIMED_OUT, 2, 3}},
        {9, NoReply(0), 0, TRUE, {IP_GENERAL_FAILURE, 2, 3}},
        {255, Reply(D, 1), 0, TRUE, {1, D, 1}},
        {32, Reply(D, 1), 1, FALSE, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dataSize));
        ResetService();
        const EchoAnswer answer = c.answer;
        scripted::SetResponder([answer](const EchoRequest&) { return answer; });
        if (c.failingCreate != 0) {
            scripted::FailCreateFile(c.failingCreate, ERROR_NOT_ENOUGH_MEMORY);
        }
        RecordingTracer tracer;
        PROBEINFO probe{1, 2, 3};
        EXPECT_EQ(tracer.SendProbe(kDestination, &probe, 9, 500, c.dataSize), c.result);
        EXPECT_EQ(probe.dwStatus, c.probe.dwStatus);
        EXPECT_EQ(probe.dwAddress, c.probe.dwAddress);
        EXPECT_EQ(probe.dwRoundTrip, c.probe.dwRoundTrip);
        const std::vector<EchoRequest> requests = scripted::Requests();
        if (!c.result) {
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].data, std::vector<BYTE>(c.dataSize, 'E'));
        EXPECT_EQ(requests[0].options.Ttl, 9);
        EXPECT_EQ(requests[0].timeoutMs, 500u);
        EXPECT_EQ(requests[0].replySize, std::max<DWORD>(c.dataSize, 8) + sizeof(ICMP_ECHO_REPLY));
    }
}

// An answer is a router's time-exceeded, a destination-unreachable of any code, from a router
// or from the user's own host, which ends the path there, or the destination's own echo reply.
// Any other reply record the service returns (a source quench, a redirect, a parameter problem,
// an echo reply from another source) leaves the probe unanswered with the record's status, or
// IP_REQ_TIMED_OUT for the foreign echo reply, and nothing of the record in the probe.
TEST_F(TracerTest, OnlyATimeExceededAnUnreachableOrTheDestinationsEchoReplyIsAnAnswer) {
    struct Case {
        const char* name;
        EchoAnswer answer;
        DWORD status;  // 0 for an answer.
        BOOL endsPath;
    };
    const DWORD R = Router(5);
    const DWORD D = kDestination;
    const DWORD client = Ip("198.18.1.1");
    const Case cases[] = {
        {"time-exceeded from a router", Reply(R, 7, IP_TTL_EXPIRED_TRANSIT), 0, FALSE},
        {"time-exceeded from the destination's address", Reply(D, 7, IP_TTL_EXPIRED_TRANSIT), 0,
         FALSE},
        {"echo reply from the destination", Reply(D, 7), 0, FALSE},
        {"echo reply from another source", Reply(R, 7), IP_REQ_TIMED_OUT, FALSE},
        {"host unreachable from the user's own host", Reply(client, 7, IP_DEST_HOST_UNREACHABLE), 0,
         TRUE},
        {"net unreachable from a router", Reply(R, 7, IP_DEST_NET_UNREACHABLE), 0, TRUE},
        {"protocol unreachable", Reply(R, 7, IP_DEST_PROT_UNREACHABLE), 0, TRUE},
        {"port unreachable from the destination", Reply(D, 7, IP_DEST_PORT_UNREACHABLE), 0, TRUE},
        {"packet too big", Reply(R, 7, IP_PACKET_TOO_BIG), 0, TRUE},
        {"parameter problem", Reply(R, 7, IP_PARAM_PROBLEM), IP_PARAM_PROBLEM, FALSE},
        {"source quench", Reply(R, 7, IP_SOURCE_QUENCH), IP_SOURCE_QUENCH, FALSE},
        {"reassembly time exceeded", Reply(R, 7, IP_TTL_EXPIRED_REASSEM), IP_TTL_EXPIRED_REASSEM,
         FALSE},
        {"a redirect as some services report it", Reply(R, 7, IP_BAD_ROUTE), IP_BAD_ROUTE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetService();
        const EchoAnswer answer = c.answer;
        scripted::SetResponder([answer](const EchoRequest&) { return answer; });
        RecordingTracer tracer;
        PROBEINFO probe{1, 2, 3};
        BOOL endsPath = 2;
        ASSERT_TRUE(tracer.SendProbe(D, &probe, 5, 500, 32, &endsPath));
        EXPECT_EQ(endsPath, c.endsPath);
        if (c.status == 0) {
            EXPECT_EQ(probe.dwStatus, 1u);
            EXPECT_EQ(probe.dwAddress, c.answer.address);
            EXPECT_EQ(probe.dwRoundTrip, 7u);
        } else {
            EXPECT_EQ(probe.dwStatus, c.status);
            EXPECT_EQ(probe.dwAddress, 2u);
            EXPECT_EQ(probe.dwRoundTrip, 3u);
        }
    }
}

}  // namespace
