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
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/scriptedicmp.h"
#ifdef _WIN32
#include "tests/windows/importhook.h"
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
    g_realGetHostByName = reinterpret_cast<GetHostByNameFn>(testing_windows::ReplaceImport(
        "WSOCK32.dll", "gethostbyname", reinterpret_cast<void*>(&CountingGetHostByName)));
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

void Script(Path path) {
    auto probesSeen = std::make_shared<std::map<BYTE, int>>();
    scripted::SetResponder([path, probesSeen](const EchoRequest& request) {
        return path(request, ++(*probesSeen)[request.options.Ttl]);
    });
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

std::vector<BYTE> ProbedTtls() {
    std::vector<BYTE> ttls;
    for (const EchoRequest& request : scripted::Requests()) {
        ttls.push_back(request.options.Ttl);
    }
    return ttls;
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
        scripted::Reset();
        ASSERT_TRUE(g_icmpBinding.Load());
    }

    void TearDown() override {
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
        {"0.0.0.0: the first hop without an answer has address 0 and ends the trace",
         "0.0.0.0",
         30,
         3,
         [](const EchoRequest& r, int) {
             return r.options.Ttl == 1 ? Reply(Router(1), 1, IP_TTL_EXPIRED_TRANSIT) : NoReply();
         },
         {Answered(Router(1), 1, 1, 1), Failed(IP_REQ_TIMED_OUT)},
         Concat(Ttls(1, 1, 3), Ttls(2, 2, 1)),
         3},
        {"maxHops 0: no probe, no hop", "127.0.0.1", 0, 3, DestinationAt(1), {}, {}, 0},
        // Should the loop run past hop 255, the destination answers, so that the fault shows
        // as a wrong result rather than as a trace that never ends.
        {"maxHops 255 ends after hop 255", "127.0.0.1", 255, 1,
         [calls = std::make_shared<int>(0)](const EchoRequest& r, int) {
             return ++*calls > 255 ? Reply(r.address, 3)
                                   : Reply(Router(r.options.Ttl), 3, IP_TTL_EXPIRED_TRANSIT);
         },
         routersOnly255, Ttls(1, 255, 1), 255},
        {"an echo failure with last-error 0 is not an answer", "127.0.0.1", 2, 3,
         [](const EchoRequest&, int) { return NoReply(0); },
         std::vector<HOPINFO>(2, Failed(IP_GENERAL_FAILURE)), Ttls(1, 2, 1), 0},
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
        scripted::Reset();
        Script(c.path);
        RecordingTracer tracer;
        CHopArray hops;
        EXPECT_TRUE(tracer.Trace(c.host, hops, c.maxHops, 1000, c.probesPerHop));
        EXPECT_EQ(Contents(hops), c.hops);
        EXPECT_EQ(tracer.notifiedHops, c.hops);
        EXPECT_EQ(ProbedTtls(), c.probedTtls);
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
        scripted::Reset();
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
        std::vector<BYTE> probedTtls;
    };
    const Case cases[] = {
        {"OnProbe, first probe of the trace", 1, 1, 0, 0, 0, Ttls(1, 1, 1)},
        {"OnProbe, hop 2 probe 2", 2, 2, 0, 1, 1, Concat(Ttls(1, 1, 3), Ttls(2, 2, 2))},
        {"OnHop, hop 2", 0, 0, 2, 1, 2, Ttls(1, 2, 3)},
        {"OnHop, the destination's hop", 0, 0, 3, 2, 3, Ttls(1, 3, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::Reset();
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
        EXPECT_EQ(ProbedTtls(), c.probedTtls);
    }
}

// An echo handle that cannot be opened ends the trace with FALSE at once; the hops finished
// before it stay appended and notified, and the hop it interrupts is neither.
TEST_F(TracerTest, StopsWhenNoEchoHandleOpens) {
    struct Case {
        int failingCreate;
        int appended;
        size_t probeNotifications;
    };
    const Case cases[] = {
        {1, 0, 0},
        {4, 1, 3},  // The first probe of hop 2.
        {6, 1, 5},  // The last probe of hop 2.
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingCreate);
        scripted::Reset();
        Script(DestinationAt(3));
        scripted::FailCreateFile(c.failingCreate, ERROR_NOT_ENOUGH_MEMORY);
        RecordingTracer tracer;
        CHopArray hops;
        EXPECT_FALSE(tracer.Trace("127.0.0.1", hops, 30, 1000, 3));
        EXPECT_EQ(hops.GetSize(), c.appended);
        EXPECT_EQ(tracer.notifiedHops.size(), static_cast<size_t>(c.appended));
        EXPECT_EQ(tracer.probes.size(), c.probeNotifications);
        EXPECT_EQ(scripted::CreateFileCalls(), c.failingCreate);
        EXPECT_EQ(scripted::Requests().size(), static_cast<size_t>(c.failingCreate - 1));
    }
}

// A dotted-decimal host is used as it stands; anything else, 255.255.255.255 included, goes to
// name resolution, and a name that does not resolve ends the trace before any probe, whatever
// maxHops is.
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
        {"localhost", 30, TRUE, Ip("127.0.0.1"), 1}, {"255.255.255.255", 30, TRUE, 0xFFFFFFFF, 1},
        {"no-such-host.invalid", 0, FALSE, 0, 1},
    };
#ifdef _WIN32
    ASSERT_TRUE(g_countingLookups) << "the lookups of name resolution cannot be counted";
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        scripted::Reset();
        Script(DestinationAt(1));
        g_nameLookups = 0;
        SetLastError(0);
        RecordingTracer tracer;
        CHopArray hops;
        EXPECT_EQ(tracer.Trace(c.host, hops, c.maxHops, 1000, 1), c.result);
        EXPECT_EQ(g_nameLookups.load(), c.lookups);
        const std::vector<EchoRequest> requests = scripted::Requests();
        if (c.result) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].address, c.destination);
            EXPECT_EQ(hops.GetSize(), 1);
        } else {
            EXPECT_EQ(scripted::CreateFileCalls(), 0);
            EXPECT_TRUE(tracer.notifiedHops.empty());
            EXPECT_NE(GetLastError(), 0u) << "the resolver's failure is left as last-error";
        }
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
    const std::vector<EchoRequest> requests = scripted::Requests();
    ASSERT_EQ(requests.size(), 6u);
    std::vector<HANDLE> handles;
    for (size_t i = 0; i < requests.size(); ++i) {
        const EchoRequest& r = requests[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.address, kDestination);
        EXPECT_EQ(r.data, std::vector<BYTE>(32, 'E'));
        ASSERT_TRUE(r.hasOptions);
        EXPECT_EQ(r.options.Ttl, i / 2 + 1);
        EXPECT_EQ(r.options.Tos, 0);
        EXPECT_EQ(r.options.Flags, 0);
        EXPECT_EQ(r.options.OptionsSize, 0);
        EXPECT_EQ(r.options.OptionsData, nullptr);
        EXPECT_TRUE(r.hasReplyBuffer);
        EXPECT_EQ(r.replySize, 32 + sizeof(ICMP_ECHO_REPLY));
        EXPECT_EQ(r.timeoutMs, 1234u);
        handles.push_back(r.handle);
    }
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end())
        << "every probe opens its own echo handle";
}

// SendProbe sizes the reply buffer from max(dataSize, 8), and writes only what its outcome
// defines: address and round trip on an answer (the record's status is not read), the status
// alone otherwise, nothing at all when no handle opens.
TEST_F(TracerTest, SendProbeFillsOnlyWhatTheOutcomeDefines) {
    struct Case {
        BYTE dataSize;
        EchoAnswer answer;
        int failingCreate;
        BOOL result;
        PROBEINFO probe;  // Starting from {1, 2, 3}.
    };
    const DWORD R = Router(5);
    const Case cases[] = {
        {0, Reply(R, 17, IP_TTL_EXPIRED_TRANSIT), 0, TRUE, {1, R, 17}},
        {5, Reply(R, 0), 0, TRUE, {1, R, 0}},
        {8, NoReply(IP_REQ_TIMED_OUT), 0, TRUE, {IP_REQ_TIMED_OUT, 2, 3}},
        {9, NoReply(0), 0, TRUE, {IP_GENERAL_FAILURE, 2, 3}},
        {255, Reply(R, 1), 0, TRUE, {1, R, 1}},
        {32, Reply(R, 1), 1, FALSE, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dataSize));
        scripted::Reset();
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

}  // namespace
