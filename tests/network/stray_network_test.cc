// SPDX-License-Identifier: MIT
// Stray packets during a trace: while the echo service probes the test network hop by hop,
// three probes a hop and a handle for each probe as the engine sends them, a raw socket in the
// first router's namespace answers every echo request it sees leave the client with packets
// that look like answers but are not: echo replies with another identifier, sequence number or
// payload, bad checksums, time-exceeded and unreachable messages that quote another packet or
// too little of one, duplicates of the answer to the request before, garbage. Each case is one
// trace, and its echo results must be exactly the network's: the silent hop's probes, which
// wait with the strays for their whole time-out, time out, and every other probe gets the
// answer of the node it reached.
//
// Run inside a test network with a silent hop (scripts/testnet.sh) as root: see
// tests/network/strays.h for the injector and for --helper, which makes the service start its
// echo helper. Beside the traces, each ICMP type and code, quoting a request that nothing else
// answers, must give the one status of the echo service's table on every path, and a handle
// between requests must queue none of the foreign ICMP traffic of its namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "icmp/packet.h"
#include "tests/network/children.h"
#include "tests/network/echotest.h"
#include "tests/network/strays.h"

namespace {

using strays::EchoReply;
using strays::ErrorQuoting;
using strays::Request;
using strays::Stray;

Bytes TimeExceeded(const Bytes& quoted, size_t quotedSize = 0, bool goodChecksum = true) {
    return ErrorQuoting(icmp::kTimeExceeded, 0, quoted, quotedSize, goodChecksum);
}

// The request with one change made, its ICMP checksum made right again.
Bytes Changed(const Request& request, const std::function<void(Bytes*, size_t)>& change) {
    Bytes packet = request.packet;
    const size_t header = (packet[0] & 0x0F) * 4u;
    change(&packet, header);
    Bytes icmp(packet.begin() + static_cast<std::ptrdiff_t>(header), packet.end());
    icmp = Checksummed(icmp);
    std::copy(icmp.begin(), icmp.end(), packet.begin() + static_cast<std::ptrdiff_t>(header));
    return packet;
}

// The stray cases. `Make` gives the strays for one request; `previous` is the request before
// it (empty before the first), whose answer the network has already given.
struct Case {
    const char* name;
    strays::MakeStrays make;
    // The datagram path takes these strays for answers (see DatagramChannel::ReadErrors), so
    // there they are sent only for probes that nothing else answers, and each such probe gets
    // the stray's answer: time-exceeded from the first router.
    bool datagramTakes = false;
};

std::vector<Case> Cases(const TestNetwork& network) {
    const IPAddr router = network.hops[0];
    const IPAddr destination = network.destination;
    auto fromDestination = [destination](Bytes icmp) {
        return std::vector<Stray>{{destination, std::move(icmp)}};
    };
    auto fromRouter = [router](Bytes icmp) {
        return std::vector<Stray>{{router, std::move(icmp)}};
    };
    return {
        {"no strays", [](const Request&, const Request&) { return std::vector<Stray>(); }},
        {"echo reply with another identifier",
         [=](const Request& r, const Request&) {
             return fromDestination(EchoReply(static_cast<WORD>(r.id ^ 0x8000), r.seq, r.payload));
         }},
        {"echo reply with another sequence number",
         [=](const Request& r, const Request&) {
             return fromDestination(EchoReply(r.id, static_cast<WORD>(r.seq + 7), r.payload));
         }},
        {"echo reply with another payload",
         [=](const Request& r, const Request&) {
             Bytes other = r.payload;
             other.back() ^= 0xFF;
             return fromDestination(EchoReply(r.id, r.seq, other));
         }},
        {"echo reply with a bad checksum",
         [=](const Request& r, const Request&) {
             return fromDestination(EchoReply(r.id, r.seq, r.payload, false));
         }},
        {"echo reply with a short payload",
         [=](const Request& r, const Request&) {
             return fromDestination(
                 EchoReply(r.id, r.seq, Bytes(r.payload.begin(), r.payload.begin() + 10)));
         }},
        {"echo reply with a long payload",
         [=](const Request& r, const Request&) {
             Bytes longer = r.payload;
             longer.insert(longer.end(), 8, 0x45);
             return fromDestination(EchoReply(r.id, r.seq, longer));
         }},
        {"echo reply with an empty payload",
         [=](const Request& r, const Request&) {
             return fromDestination(EchoReply(r.id, r.seq, Bytes()));
         }},
        {"time-exceeded quoting our request, with a bad checksum",
         [=](const Request& r, const Request&) {
             return fromRouter(TimeExceeded(r.packet, 0, false));
         }},
        {"time-exceeded quoting another identifier, sequence number or payload",
         [=](const Request& r, const Request&) {
             std::vector<Stray> strays;
             for (size_t at : {size_t{4}, size_t{6}, 8 + r.payload.size() - 1}) {
                 strays.push_back(
                     {router,
                      TimeExceeded(Changed(r, [at](Bytes* p, size_t h) { (*p)[h + at] ^= 1; }),
                                   r.packet.size())});
             }
             return strays;
         }},
        {"unreachable quoting our request to another destination or as another protocol",
         [=](const Request& r, const Request&) {
             Bytes elsewhere = r.packet;
             elsewhere[19] ^= 1;
             Bytes udp = r.packet;
             udp[9] = IPPROTO_UDP;
             return std::vector<Stray>{
                 {router, ErrorQuoting(icmp::kDestinationUnreachable, 1, elsewhere)},
                 {router, ErrorQuoting(icmp::kDestinationUnreachable, 3, udp)}};
         }},
        {"time-exceeded with a truncated quote",
         [=](const Request& r, const Request&) {
             const size_t header = (r.packet[0] & 0x0F) * 4u;
             return std::vector<Stray>{{router, TimeExceeded(r.packet, header + 4)},
                                       {router, TimeExceeded(r.packet, 12)}};
         }},
        {"duplicates of the answer to the request before",
         [=](const Request&, const Request& previous) {
             if (previous.packet.empty()) {
                 return std::vector<Stray>();
             }
             return std::vector<Stray>{
                 {router, TimeExceeded(previous.packet)},
                 {destination, EchoReply(previous.id, previous.seq, previous.payload)}};
         }},
        {"garbage",
         [=](const Request& r, const Request&) {
             std::mt19937 random(r.seq);
             std::vector<Stray> strays;
             for (BYTE type : {icmp::kEchoReply, icmp::kTimeExceeded, icmp::kDestinationUnreachable,
                               icmp::kParameterProblem, BYTE{42}}) {
                 Bytes icmp(8 + random() % 64);
                 for (BYTE& b : icmp) {
                     b = static_cast<BYTE>(random());
                 }
                 icmp[0] = type;
                 strays.push_back({random() % 2 ? router : destination, Checksummed(icmp)});
             }
             return strays;
         }},
        // Messages that are no answer to a request whatever they quote, and an echo reply from
        // a node that is not the destination, exactly as the destination's would be.
        {"source quench quoting our request",
         [=](const Request& r, const Request&) {
             return fromRouter(ErrorQuoting(icmp::kSourceQuench, 0, r.packet));
         }},
        {"redirects quoting our request",
         [=](const Request& r, const Request&) {
             // To the router that sends them, which changes no route of the client's.
             std::vector<Stray> strays;
             for (BYTE code = 0; code <= 3; ++code) {
                 strays.push_back(
                     {router, ErrorQuoting(icmp::kRedirect, code, r.packet, 0, true, router)});
             }
             return strays;
         }},
        {"echo reply from the first router",
         [=](const Request& r, const Request&) {
             return fromRouter(EchoReply(r.id, r.seq, r.payload));
         }},
        // The quoted IP header says version 5: only a path that sees the quoted header can
        // refuse it.
        {"time-exceeded quoting our request inside a malformed IP header",
         [=](const Request& r, const Request&) {
             Bytes malformed = r.packet;
             malformed[0] = static_cast<BYTE>(0x50 | (malformed[0] & 0x0F));
             return fromRouter(TimeExceeded(malformed));
         },
         true},
    };
}

class StrayNetworkTest : public EchoServiceTest {
protected:
    static void SetUpTestSuite() {
        std::string why;
        if (!s_network.Load(&why) || !s_injector.Open(&why)) {
            s_why = why;
            return;
        }
        // A raw socket without any filter, opened while the suite still may, shows that a
        // flood of packets did reach the client.
        s_unfiltered = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (s_unfiltered < 0) {
            s_why = "no raw socket in the client's namespace";
            return;
        }
        if (strays::g_helperPath && !strays::GiveUpNetRaw()) {
            s_why = "could not give up CAP_NET_RAW";
            return;
        }
        s_ready = s_service.Load();
        s_why = "the echo service did not load from beside the test";
    }

    static void TearDownTestSuite() {
        if (s_unfiltered >= 0) {
            close(s_unfiltered);
        }
    }

    // The hop (from 1) of the first router that sends no time-exceeded.
    static BYTE SilentTtl() { return static_cast<BYTE>(*s_network.silentHops.begin()); }

    static inline strays::Injector s_injector;
    static inline int s_unfiltered = -1;
};

// Given each case of strays during a trace, every probe's echo result is the network's.
TEST_F(StrayNetworkTest, StrayPacketsNeverChangeATracesResults) {
    const size_t count = s_network.hops.size();
    ASSERT_FALSE(s_network.silentHops.empty()) << "the test needs a network with a silent hop";
    {
        // The path the suite was asked for is the one the service takes.
        HANDLE handle = s_service.create();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
        EXPECT_EQ(Children().size(), strays::g_helperPath ? 1u : 0u);
        s_service.close(handle);
    }
    const bool datagram = s_network.pingRangeOpen;
    const Bytes data = {'s', 't', 'r', 'a', 'y', ' ', 't', 'r', 'a', 'c', 'e', 0, 1, 2, 3, 4};
    for (const Case& c : Cases(s_network)) {
        SCOPED_TRACE(c.name);
        const bool taken = datagram && c.datagramTakes;
        // Strays that the path takes for answers go only to probes that nothing else answers.
        strays::ScopedStrays injecting(s_injector, [&](const Request& r, const Request& previous) {
            const size_t hop = std::min<size_t>(r.ttl, count);
            return taken && s_network.Answers(hop) ? std::vector<Stray>() : c.make(r, previous);
        });
        for (size_t hop = 1; hop <= count; ++hop) {
            for (int probe = 0; probe < 3; ++probe) {
                SCOPED_TRACE("hop " + std::to_string(hop) + " probe " + std::to_string(probe));
                const bool answers = s_network.Answers(hop);
                Outcome o =
                    Echo(s_network.destination, static_cast<BYTE>(hop), answers ? 5000 : 150, data);
                if (!answers && !taken) {
                    EXPECT_EQ(o.replies, 0u) << "an answer from " << DottedAddress(o.record.Address)
                                             << " with status " << o.record.Status;
                    EXPECT_EQ(o.lastError, IP_REQ_TIMED_OUT);
                    continue;
                }
                ASSERT_EQ(o.replies, 1u) << "last error " << o.lastError;
                const IPAddr from = answers ? s_network.hops[hop - 1] : s_network.hops[0];
                EXPECT_EQ(DottedAddress(o.record.Address), DottedAddress(from));
                EXPECT_EQ(o.record.Status,
                          hop == count && answers ? IP_SUCCESS : IP_TTL_EXPIRED_TRANSIT);
                EXPECT_EQ(o.echoed, hop == count ? data : Bytes());
            }
        }
    }
}

// Given a request that nothing answers and one ICMP message of each type and code that quotes
// it (or, for an echo reply, echoes it), every path gives the status of the service's one
// table, from the message's sender, or goes on waiting to its time-out: source quench,
// redirect, undefined codes and other types are no answer, nor an echo reply from anyone but
// the destination.
TEST_F(StrayNetworkTest, EachIcmpTypeAndCodeGivesTheTablesStatusOnEveryPath) {
    ASSERT_FALSE(s_network.silentHops.empty()) << "the test needs a network with a silent hop";
    constexpr DWORD kNone = ~0u;  // No answer: the request times out.
    const IPAddr router = s_network.hops[0];
    const IPAddr destination = s_network.destination;
    struct Message {
        BYTE type;
        BYTE code;
        IPAddr from;
        DWORD status;
    };
    std::vector<Message> messages = {
        {icmp::kEchoReply, 0, router, kNone},
        {icmp::kEchoReply, 1, destination, kNone},
        {icmp::kSourceQuench, 0, router, kNone},
        {icmp::kEchoRequest, 0, router, kNone},
        {icmp::kTimeExceeded, 0, router, IP_TTL_EXPIRED_TRANSIT},
        {icmp::kTimeExceeded, 1, router, kNone},
        {icmp::kTimeExceeded, 2, router, kNone},
        {icmp::kParameterProblem, 3, router, kNone},
        {13, 0, router, kNone} /* timestamp */,
        {42, 0, router, kNone},
        {icmp::kDestinationUnreachable, 16, router, kNone},
        {icmp::kDestinationUnreachable, 255, router, kNone},
    };
    const DWORD unreachable[] = {
        IP_DEST_NET_UNREACHABLE,  IP_DEST_HOST_UNREACHABLE, IP_DEST_PROT_UNREACHABLE,
        IP_DEST_PORT_UNREACHABLE, IP_PACKET_TOO_BIG,        IP_BAD_ROUTE,
        IP_DEST_NET_UNREACHABLE,  IP_DEST_HOST_UNREACHABLE, IP_DEST_HOST_UNREACHABLE,
        IP_DEST_NET_UNREACHABLE,  IP_DEST_HOST_UNREACHABLE, IP_DEST_NET_UNREACHABLE,
        IP_DEST_HOST_UNREACHABLE, IP_DEST_HOST_UNREACHABLE, IP_DEST_HOST_UNREACHABLE,
        IP_DEST_HOST_UNREACHABLE,
    };
    for (BYTE code = 0; code < 16; ++code) {
        messages.push_back({icmp::kDestinationUnreachable, code, router, unreachable[code]});
    }
    for (BYTE code = 0; code <= 3; ++code) {
        messages.push_back({icmp::kRedirect, code, router, kNone});
    }
    for (BYTE code = 0; code <= 2; ++code) {
        messages.push_back({icmp::kParameterProblem, code, router, IP_PARAM_PROBLEM});
    }

    const BYTE ttl = SilentTtl();
    const Bytes data = {'t', 'a', 'b', 'l', 'e', 0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (const Message& m : messages) {
        SCOPED_TRACE("type " + std::to_string(m.type) + " code " + std::to_string(m.code) +
                     " from " + DottedAddress(m.from));
        strays::ScopedStrays injecting(s_injector, [&](const Request& r, const Request&) {
            if (r.ttl != ttl) {
                return std::vector<Stray>();
            }
            if (m.type == icmp::kEchoReply) {
                Bytes reply = EchoReply(r.id, r.seq, r.payload);
                reply[1] = m.code;
                return std::vector<Stray>{{m.from, Checksummed(reply)}};
            }
            // The second word as a router fills it in: a redirect's gateway (the sender itself,
            // which changes no route) and a fragmentation-needed's next-hop MTU.
            uint32_t word = 0;
            if (m.type == icmp::kRedirect) {
                word = m.from;
            } else if (m.type == icmp::kDestinationUnreachable && m.code == 4) {
                word = htonl(576);
            }
            return std::vector<Stray>{
                {m.from, ErrorQuoting(m.type, m.code, r.packet, 0, true, word)}};
        });
        Outcome o = Echo(destination, ttl, 300, data);
        if (m.status == kNone) {
            EXPECT_EQ(o.replies, 0u) << "an answer from " << DottedAddress(o.record.Address)
                                     << " with status " << o.record.Status;
            EXPECT_EQ(o.lastError, IP_REQ_TIMED_OUT);
            continue;
        }
        ASSERT_EQ(o.replies, 1u) << "last error " << o.lastError;
        EXPECT_EQ(o.record.Status, m.status);
        EXPECT_EQ(DottedAddress(o.record.Address), DottedAddress(m.from));
        EXPECT_EQ(o.record.DataSize, 0);
    }
}

// The socket inodes of /proc/net/FILE (raw, icmp), each with its receive queue in bytes.
std::map<std::string, long> SocketQueues(const char* file) {
    std::map<std::string, long> queues;
    std::ifstream table(std::string("/proc/net/") + file);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field, sizes, inode;
        for (int i = 1; i <= 10 && fields >> field; ++i) {
            if (i == 5) {
                sizes = field;  // tx_queue:rx_queue, in hexadecimal.
            } else if (i == 10) {
                inode = field;
            }
        }
        const size_t colon = sizes.find(':');
        if (!inode.empty() && colon != std::string::npos) {
            queues[inode] = std::stol(sizes.substr(colon + 1), nullptr, 16);
        }
    }
    return queues;
}

// Every ICMP socket of this namespace, datagram and raw, with its receive queue.
std::map<std::string, long> IcmpSocketQueues() {
    std::map<std::string, long> queues = SocketQueues("raw");
    std::map<std::string, long> datagram = SocketQueues("icmp");
    queues.insert(datagram.begin(), datagram.end());
    return queues;
}

// Given a handle that has answered one request and waits for the next while a flood of other
// people's ICMP traffic reaches the client (echo replies and errors about requests with other
// identifiers, source quenches, redirects, echo requests to the client itself), from before the
// handle opened to the end, the handle's socket, in the process or in the process's echo
// helper, queues nothing.
TEST_F(StrayNetworkTest, IdleHandleQueuesNothingOfAFloodOfForeignIcmp) {
    const IPAddr router = s_network.hops[0];
    const IPAddr destination = s_network.destination;
    const IPAddr client = s_injector.Client();
    auto request = [&](WORD id, WORD seq) {
        return strays::IpPacket(client, destination,
                                EchoMessage(icmp::kEchoRequest, id, seq, Bytes(32, 0x45)), 1);
    };
    // Identifiers of other processes' requests. One that the handle itself gets is no longer
    // foreign: such a handle is opened again.
    const std::set<WORD> foreign = {0x0001, 0x7FFF, 0x8000, 0xFFFE};
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        for (WORD seq = 0; !stop; ++seq) {
            for (WORD id : foreign) {
                const Bytes theirs = request(id, seq);
                for (const Stray& stray : std::vector<Stray>{
                         {destination, EchoReply(id, seq, Bytes(32, 0x45))},
                         {router, TimeExceeded(theirs)},
                         {router, ErrorQuoting(icmp::kDestinationUnreachable, 1, theirs)},
                         {router, ErrorQuoting(icmp::kSourceQuench, 0, theirs)},
                         {router, ErrorQuoting(icmp::kRedirect, 1, theirs, 0, true, router)},
                         {router, EchoMessage(icmp::kEchoRequest, id, seq, Bytes(32, 0x45))},
                     }) {
                    s_injector.Send(stray);
                    ++sent;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    struct Stopper {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Stopper() {
            stop = true;
            thread.join();
        }
    } stopper{stop, flood};

    // The handle opens in the middle of the flood, and its identifier is read off the link
    // from its first request.
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string inode;
    for (int attempt = 0; attempt < 3 && inode.empty(); ++attempt) {
        const std::map<std::string, long> before = IcmpSocketQueues();
        handle = s_service.create();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
        std::atomic<int> id{-1};
        Outcome o;
        {
            strays::ScopedStrays watching(s_injector, [&](const Request& r, const Request&) {
                if (r.destination == destination && r.ttl == 64) {
                    id = r.id;
                }
                return std::vector<Stray>();
            });
            o = EchoOn(handle, destination, 64, 5000, Bytes(32, 0x45));
            // The watch may still be reading its way to the request.
            for (int wait = 0; wait < 200 && id < 0; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        ASSERT_EQ(o.replies, 1u) << "last error " << o.lastError;
        ASSERT_EQ(o.record.Status, IP_SUCCESS);
        ASSERT_GE(id.load(), 0) << "the request never showed on the client's link";
        std::vector<std::string> added;
        const std::map<std::string, long> after = IcmpSocketQueues();
        if (strays::g_helperPath) {
            // The process's one helper holds the socket, which may have opened before.
            for (const std::string& child : Children()) {
                for (const std::string& socket : SocketInodesOf(child)) {
                    if (after.count(socket) != 0) {
                        added.push_back(socket);
                    }
                }
            }
        } else {
            for (const auto& [socket, queue] : after) {
                if (before.count(socket) == 0) {
                    added.push_back(socket);
                }
            }
        }
        ASSERT_EQ(added.size(), 1u) << "the handle's socket is not the one ICMP socket it uses";
        if (foreign.count(static_cast<WORD>(id.load())) == 0) {
            inode = added.front();
        } else if (strays::g_helperPath) {
            s_service.close(handle);
            GTEST_SKIP() << "the helper's identifier is one that the flood uses";
        } else {
            s_service.close(handle);
            handle = INVALID_HANDLE_VALUE;
        }
    }
    ASSERT_FALSE(inode.empty());

    // The unfiltered socket starts empty, so that what it holds afterwards came in the flood.
    BYTE buffer[2048];
    while (recv(s_unfiltered, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
    }
    const long sentBefore = sent;
    long largest = 0;
    for (int sample = 0; sample < 100; ++sample) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::map<std::string, long> queues = IcmpSocketQueues();
        ASSERT_EQ(queues.count(inode), 1u) << "the handle's socket went away";
        largest = std::max(largest, queues.at(inode));
    }
    const long flooded = sent - sentBefore;
    EXPECT_EQ(largest, 0) << "bytes queued on the idle handle's socket";
    EXPECT_GT(flooded, 1000);
    int reached = 0;
    while (recv(s_unfiltered, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
        ++reached;
    }
    EXPECT_GT(reached, 0) << "the flood never reached the client";
    EXPECT_TRUE(s_service.close(handle));
}

}  // namespace

int main(int argc, char** argv) {
    return strays::RunSuites(argc, argv);
}
