// SPDX-License-Identifier: MIT
// CIcmpTracer::Trace end to end: through the real echo service, loaded by the real binding,
// over the routers of a test network (scripts/testnet.sh), in whichever socket mode the
// network and the user allow.
#ifndef _WIN32
#include <arpa/inet.h>
#include <unistd.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/icmptracer.h"
#include "engine/tracer_testing.h"
#include "platform/sockets.h"
#include "tests/network/testnet.h"

namespace {

// Records every notification and lets the trace go on.
class CRecordingTracer : public CIcmpTracer {
public:
    struct Probe {
        DWORD number;
        PROBEINFO info;
    };
    struct Hop {
        DWORD number;
        HOPINFO info;
    };

    BOOL OnProbe(DWORD probeNumber, PROBEINFO* probe) override {
        m_probes.push_back({probeNumber, *probe});
        return TRUE;
    }
    BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override {
        m_hops.push_back({hopNumber, *hop});
        return TRUE;
    }

    std::vector<Probe> m_probes;
    std::vector<Hop> m_hops;
};

// Probes of answering hops come back within milliseconds here; a silent hop costs one of
// these.
constexpr DWORD kTimeoutMs = 300;
constexpr DWORD kProbesPerHop = 3;

class TracerNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(m_network.Load(&why)) << why;
    }

    // A trace may leave hop threads probing past the destination for a moment; the echo service
    // must not be torn down under them when the suite ends.
    void TearDown() override { WaitForHopThreads(); }

    // Traces `host` with just enough hops to reach the destination, and checks every hop and
    // every probe against the network's description.
    void TraceAndCheck(const char* host) {
        CRecordingTracer tracer;
        CHopArray hops;
        const size_t count = m_network.hops.size();
        ASSERT_TRUE(tracer.Trace(host, hops, static_cast<BYTE>(count), kTimeoutMs, kProbesPerHop))
            << "last error " << GetLastError();

        ASSERT_EQ(hops.GetSize(), static_cast<int>(count));
        ASSERT_EQ(tracer.m_hops.size(), count);
        size_t answeredHops = 0;
        for (size_t hop = 1; hop <= count; ++hop) {
            SCOPED_TRACE("hop " + std::to_string(hop));
            const HOPINFO& info = hops[static_cast<int>(hop - 1)];
            EXPECT_EQ(tracer.m_hops[hop - 1].number, hop);
            EXPECT_EQ(tracer.m_hops[hop - 1].info.dwAddress, info.dwAddress);
            if (!m_network.Answers(hop)) {
                EXPECT_NE(info.dwStatus, 0u);
                EXPECT_EQ(info.dwAddress, 0u);
                EXPECT_EQ(info.dwMin + info.dwAvg + info.dwMax, 0u);
                continue;
            }
            ++answeredHops;
            EXPECT_EQ(info.dwStatus, 0u);
            EXPECT_EQ(DottedAddress(info.dwAddress), DottedAddress(m_network.hops[hop - 1]));
            EXPECT_LE(info.dwMin, info.dwAvg);
            EXPECT_LE(info.dwAvg, info.dwMax);
            EXPECT_LT(info.dwMax, 1000u);
        }

        // Three probes for every answering hop, numbered 1 to 3, each from that hop's node.
        ASSERT_EQ(tracer.m_probes.size(), answeredHops * kProbesPerHop);
        size_t next = 0;
        for (size_t hop = 1; hop <= count; ++hop) {
            if (!m_network.Answers(hop)) {
                continue;
            }
            for (DWORD number = 1; number <= kProbesPerHop; ++number, ++next) {
                EXPECT_EQ(tracer.m_probes[next].number, number);
                EXPECT_EQ(tracer.m_probes[next].info.dwAddress, m_network.hops[hop - 1]);
                EXPECT_LT(tracer.m_probes[next].info.dwRoundTrip, 1000u);
            }
        }
    }

    TestNetwork m_network;
};

// Given the destination's address, the trace reports every router and the destination in
// order, and a silent router as a failed hop with no address.
TEST_F(TracerNetworkTest, TracesEveryHopInOrderToTheAddress) {
    TraceAndCheck(DottedAddress(m_network.destination).c_str());
}

// Given the destination's name from the client's hosts file, the trace resolves it and gives
// the same path.
TEST_F(TracerNetworkTest, TracesEveryHopInOrderToTheName) {
    TraceAndCheck(m_network.destinationName.c_str());
}

// Given a name that neither the client's hosts file nor its name server (none answers inside
// the network) knows, the trace fails before its first probe, with the resolver's error left as
// the last-error code.
TEST_F(TracerNetworkTest, NameThatDoesNotResolveEndsBeforeAnyProbe) {
    CRecordingTracer tracer;
    CHopArray hops;
    SetLastError(0);
    EXPECT_FALSE(tracer.Trace("no-such-host.invalid", hops, 3, kTimeoutMs, kProbesPerHop));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(hops.GetSize(), 0);
    EXPECT_TRUE(tracer.m_hops.empty());
    EXPECT_TRUE(tracer.m_probes.empty());
}

// One notification as a real network lets it be compared: without its round trips, which vary
// from probe to probe.
struct SHOWNEVENT {
    char kind;
    DWORD number;
    DWORD status;
    DWORD address;
    bool operator==(const SHOWNEVENT&) const = default;
};

class CEventTracer : public CIcmpTracer {
public:
    BOOL OnProbe(DWORD probeNumber, PROBEINFO* probe) override {
        m_events.push_back({'p', probeNumber, probe->dwStatus, probe->dwAddress});
        return TRUE;
    }
    BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override {
        m_events.push_back({'h', hopNumber, hop->dwStatus, hop->dwAddress});
        return TRUE;
    }

    std::vector<SHOWNEVENT> m_events;
};

// Hops probed side by side give the notifications of a trace that probes one hop after another:
// the same calls in the same order with the same statuses and addresses, past the destination
// (a destination that never answers is probed to the last hop) and past silent routers.
TEST_F(TracerNetworkTest, SideBySideGivesTheSequentialEvents) {
    const std::string host = DottedAddress(m_network.destination);
    const BYTE maxHops = static_cast<BYTE>(m_network.hops.size() + 2);
    CEventTracer sequential;
    CHopArray sequentialHops;
    ASSERT_TRUE(SequentialTrace(sequential, host.c_str(), sequentialHops, maxHops, kTimeoutMs,
                                kProbesPerHop));
    CEventTracer sideBySide;
    CHopArray sideBySideHops;
    ASSERT_TRUE(sideBySide.Trace(host.c_str(), sideBySideHops, maxHops, kTimeoutMs, kProbesPerHop));
    EXPECT_EQ(sideBySide.m_events.size(), sequential.m_events.size());
    for (size_t i = 0; i < std::min(sideBySide.m_events.size(), sequential.m_events.size()); ++i) {
        const SHOWNEVENT& a = sideBySide.m_events[i];
        const SHOWNEVENT& b = sequential.m_events[i];
        EXPECT_TRUE(a == b) << "event " << i << ": " << a.kind << a.number << " " << a.status << " "
                            << DottedAddress(a.address) << ", sequentially " << b.kind << b.number
                            << " " << b.status << " " << DottedAddress(b.address);
    }
    EXPECT_EQ(sideBySideHops.GetSize(), sequentialHops.GetSize());
}

// Given 0.0.0.0, which Linux itself would answer, the trace ends before its first probe, as for
// a host that does not resolve.
TEST_F(TracerNetworkTest, ZeroAddressIsNeverProbed) {
    CRecordingTracer tracer;
    CHopArray hops;
    SetLastError(0);
    ASSERT_FALSE(tracer.Trace("0.0.0.0", hops, 3, 2000, kProbesPerHop));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(IP_BAD_DESTINATION));
    EXPECT_EQ(hops.GetSize(), 0);
    EXPECT_TRUE(tracer.m_probes.empty());
}

#ifndef _WIN32
// The output of a shell command, or empty when it cannot run.
std::string CommandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    pclose(pipe);
    return output;
}

// The destination's network namespace, from this process's own: scripts/testnet.sh names a
// network's namespaces after one token, the client's ending in "-c" and the destination's in
// "-d". Empty when this process runs in no named namespace.
std::string DestinationNamespace() {
    std::istringstream names(CommandOutput("ip netns identify"));
    std::string client;
    names >> client;
    if (client.size() < 2 || client.compare(client.size() - 2, 2, "-c") != 0) {
        return "";
    }
    return client.substr(0, client.size() - 1) + "d";
}

// The echo requests that the kernel of namespace `ns` has received (Icmp InEchos of its
// /proc/net/snmp); -1 when it cannot be read.
long EchoRequestsReceived(const std::string& ns) {
    std::istringstream snmp(CommandOutput("ip netns exec " + ns + " cat /proc/net/snmp"));
    std::vector<std::string> names;
    for (std::string line; std::getline(snmp, line);) {
        if (line.rfind("Icmp: ", 0) != 0) {
            continue;
        }
        std::istringstream words(line.substr(6));
        if (names.empty()) {
            for (std::string word; words >> word;) {
                names.push_back(word);
            }
            continue;
        }
        long value;
        for (size_t i = 0; i < names.size() && words >> value; ++i) {
            if (names[i] == "InEchos") {
                return value;
            }
        }
    }
    return -1;
}
#endif

// Counted at the destination itself: a sequential trace sends it exactly the three echo
// requests of its own hop, and the side-by-side trace at most five more, one at each of five
// TTLs beyond it. The figures go into the test's record.
TEST_F(TracerNetworkTest, AtMostFiveEchoRequestsGoPastTheDestination) {
#ifdef _WIN32
    GTEST_SKIP() << "the destination's counters are read from its namespace, which a Windows "
                    "program cannot enter";
#else
    if (getuid() != 0) {
        GTEST_SKIP() << "the destination's counters are read from its namespace, which needs root";
    }
    if (m_network.noEcho) {
        GTEST_SKIP() << "the destination answers no echo request";
    }
    const std::string ns = DestinationNamespace();
    ASSERT_FALSE(ns.empty()) << "not in a namespace of the test network";
    const std::string host = DottedAddress(m_network.destination);
    for (bool sequential : {true, false}) {
        SCOPED_TRACE(sequential ? "one hop after another" : "side by side");
        const long before = EchoRequestsReceived(ns);
        ASSERT_GE(before, 0) << "cannot read the counters of " << ns;
        CEventTracer tracer;
        CHopArray hops;
        ASSERT_TRUE(sequential
                        ? SequentialTrace(tracer, host.c_str(), hops, 30, kTimeoutMs, kProbesPerHop)
                        : tracer.Trace(host.c_str(), hops, 30, kTimeoutMs, kProbesPerHop));
        WaitForHopThreads();
        const long requests = EchoRequestsReceived(ns) - before;
        RecordProperty(sequential ? "echo_requests_sequential" : "echo_requests_side_by_side",
                       std::to_string(requests));
        EXPECT_EQ(hops.GetSize(), static_cast<int>(m_network.hops.size()));
        if (sequential) {
            EXPECT_EQ(requests, static_cast<long>(kProbesPerHop));
        } else {
            EXPECT_GE(requests, static_cast<long>(kProbesPerHop));
            EXPECT_LE(requests, static_cast<long>(kProbesPerHop + CIcmpTracer::kHopWindow - 1));
        }
    }
#endif
}

// The first router refuses to forward to the destination with a net-unreachable: hop 1 is its
// time-exceeded, and hop 2, the first whose probes it would forward, is its unreachable, which
// ends the trace there, with that router's address.
TEST_F(TracerNetworkTest, ARouterThatRefusesTheDestinationEndsTheTraceAtTheNextHop) {
    CRecordingTracer tracer;
    CHopArray hops;
    ASSERT_TRUE(
        tracer.Trace(DottedAddress(m_network.refused).c_str(), hops, 5, kTimeoutMs, kProbesPerHop));
    ASSERT_EQ(hops.GetSize(), 2);
    for (int hop = 0; hop < 2; ++hop) {
        SCOPED_TRACE("hop " + std::to_string(hop + 1));
        EXPECT_EQ(hops[hop].dwStatus, 0u);
        EXPECT_EQ(DottedAddress(hops[hop].dwAddress), DottedAddress(m_network.hops[0]));
    }
    EXPECT_EQ(tracer.m_probes.size(), 2 * kProbesPerHop);
}

// A free address on the client's own link draws a host-unreachable from the client itself once
// address resolution fails: hop 1 is answered by the user's own address, and the trace ends.
TEST_F(TracerNetworkTest, AFreeAddressOnTheClientsLinkEndsAtHopOne) {
    const IPAddr client = inet_addr(TestNetwork::Get("LUMIVANE_TESTNET_CLIENT").c_str());
    const IPAddr free = (client & htonl(0xFFFFFF00u)) | htonl(200);
    CRecordingTracer tracer;
    CHopArray hops;
    ASSERT_TRUE(tracer.Trace(DottedAddress(free).c_str(), hops, 2, 5000, kProbesPerHop));
    ASSERT_EQ(hops.GetSize(), 1);
    EXPECT_EQ(hops[0].dwStatus, 0u);
    EXPECT_EQ(DottedAddress(hops[0].dwAddress), DottedAddress(client));
}

// Given the hops' addresses, the reverse lookup finds the names in the client's hosts file,
// and finds none for a hop that has none.
TEST_F(TracerNetworkTest, ReverseLookupOfHopsUsesTheHostsFile) {
    for (size_t hop = 0; hop < m_network.hops.size(); ++hop) {
        char name[256];
        BOOL found = platform::LookupHostName(m_network.hops[hop], name, sizeof(name));
        SCOPED_TRACE(DottedAddress(m_network.hops[hop]));
        if (m_network.names[hop].empty()) {
            EXPECT_FALSE(found);
            EXPECT_STREQ(name, "");
        } else {
            EXPECT_TRUE(found);
            EXPECT_EQ(name, m_network.names[hop]);
        }
    }
}

}  // namespace
