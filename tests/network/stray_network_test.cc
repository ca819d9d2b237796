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
// Run inside a test network with a silent hop (scripts/testnet.sh) as root, which the test
// needs to reach into the first router's namespace and to watch the client's link. It takes
// the path the network gives: the datagram socket where the ping range is open, else the raw
// socket; with --helper it gives up CAP_NET_RAW before the echo service starts, so that the
// service starts echo helpers (which, started by root, hold the capability again).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/capability.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "icmp/packet.h"
#include "tests/network/echotest.h"

namespace {

bool g_helperPath = false;  // --helper: the suite runs through echo helpers.

// An echo request as the client's link carried it.
struct Request {
    Bytes packet;  // From its IP header on.
    IPAddr destination = 0;
    BYTE ttl = 0;
    WORD id = 0;
    WORD seq = 0;
    Bytes payload;
};

// One packet to send to the client: an ICMP message and the address it claims to come from.
struct Stray {
    IPAddr source;
    Bytes icmp;
};

Bytes EchoReply(WORD id, WORD seq, const Bytes& payload, bool goodChecksum = true) {
    return EchoMessage(icmp::kEchoReply, id, seq, payload, goodChecksum);
}

// An ICMP error that quotes `quoted` (an IP packet, or part of one) as a router would: at most
// its IP header and the 8 bytes after it, unless `quotedSize` says how much.
Bytes ErrorQuoting(BYTE type, BYTE code, const Bytes& quoted, size_t quotedSize = 0,
                   bool goodChecksum = true) {
    const size_t header = quoted.empty() ? 0 : (quoted[0] & 0x0F) * 4u;
    size_t size = quotedSize != 0 ? quotedSize : header + 8;
    size = std::min(size, quoted.size());
    Bytes icmp(8, 0);
    icmp[0] = type;
    icmp[1] = code;
    icmp.insert(icmp.end(), quoted.begin(), quoted.begin() + static_cast<std::ptrdiff_t>(size));
    return Checksummed(icmp, goodChecksum);
}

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
    std::function<std::vector<Stray>(const Request& request, const Request& previous)> make;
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

// Finds this process's network namespace among the named ones; its name, or empty.
std::string OwnNamespaceName() {
    struct stat own;
    if (stat("/proc/self/ns/net", &own) != 0) {
        return std::string();
    }
    std::string found;
    if (DIR* dir = opendir("/run/netns")) {
        while (dirent* entry = readdir(dir)) {
            struct stat info;
            const std::string path = std::string("/run/netns/") + entry->d_name;
            if (entry->d_name[0] != '.' && stat(path.c_str(), &info) == 0 &&
                info.st_ino == own.st_ino && info.st_dev == own.st_dev) {
                found = entry->d_name;
            }
        }
        closedir(dir);
    }
    return found;
}

// A raw socket (IP header included) in the named network namespace; -1 when none opens.
int RawSocketIn(const std::string& name) {
    int fd = -1;
    std::thread([&] {
        // Only this thread enters the namespace; the socket stays in it after the thread ends.
        int ns = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns >= 0 && setns(ns, CLONE_NEWNET) == 0) {
            fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
        }
        if (ns >= 0) {
            close(ns);
        }
    }).join();
    return fd;
}

// A packet socket that sees every IP packet on the client's link with the test network, both
// ways; -1 when none opens.
int WatchClientLink(IPAddr client) {
    unsigned index = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET &&
                reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == client) {
                index = if_nametoindex(a->ifa_name);
            }
        }
        freeifaddrs(list);
    }
    // Only a socket for every protocol sees what leaves the host.
    int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ALL);
    link.sll_ifindex = static_cast<int>(index);
    if (fd >= 0 &&
        (index == 0 || bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof(link)) != 0)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Gives up CAP_NET_RAW in the effective and permitted sets, and keeps it in the bounding set
// so that the echo helpers this process starts as root may hold it.
bool GiveUpNetRaw() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    data[0].effective &= ~(1u << CAP_NET_RAW);
    data[0].permitted &= ~(1u << CAP_NET_RAW);
    return syscall(SYS_capset, &header, data) == 0;
}

// This thread's children: the echo helpers that handles opened on it started.
std::string ThreadChildren() {
    std::ifstream file("/proc/thread-self/children");
    std::string children;
    std::getline(file, children);
    return children;
}

class StrayNetworkTest : public EchoServiceTest {
protected:
    static void SetUpTestSuite() {
        std::string why;
        if (geteuid() != 0) {
            s_why = "reaching into the first router's namespace needs root";
            return;
        }
        if (!s_network.Load(&why)) {
            s_why = why;
            return;
        }
        const std::string own = OwnNamespaceName();
        if (own.size() < 2 || own.compare(own.size() - 2, 2, "-c") != 0) {
            s_why = "not in a test network's client namespace";
            return;
        }
        s_injector = RawSocketIn(own.substr(0, own.size() - 2) + "-r1");
        s_watcher = WatchClientLink(inet_addr(TestNetwork::Get("LUMIVANE_TESTNET_CLIENT").c_str()));
        if (s_injector < 0 || s_watcher < 0) {
            s_why = "no raw socket in the first router or no packet socket on the client's link";
            return;
        }
        if (g_helperPath && !GiveUpNetRaw()) {
            s_why = "could not give up CAP_NET_RAW";
            return;
        }
        s_ready = s_service.Load();
        s_why = "the echo service did not load from beside the test";
    }

    static void TearDownTestSuite() {
        close(s_injector);
        close(s_watcher);
    }

    // Answers every echo request that leaves the client with the case's strays until `stop`.
    // With `silentOnly`, only requests that the network leaves unanswered get strays.
    static void Inject(const Case& c, bool silentOnly, const std::atomic<bool>& stop) {
        const IPAddr client = inet_addr(TestNetwork::Get("LUMIVANE_TESTNET_CLIENT").c_str());
        Request previous;
        BYTE packet[70000];
        while (!stop) {
            pollfd entry{s_watcher, POLLIN, 0};
            if (poll(&entry, 1, 20) <= 0) {
                continue;
            }
            sockaddr_ll from{};
            socklen_t length = sizeof(from);
            const ssize_t n = recvfrom(s_watcher, packet, sizeof(packet), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 28 || from.sll_pkttype != PACKET_OUTGOING ||
                from.sll_protocol != htons(ETH_P_IP) || (packet[0] >> 4) != 4 ||
                packet[9] != IPPROTO_ICMP) {
                continue;
            }
            const size_t header = (packet[0] & 0x0F) * 4u;
            if (static_cast<size_t>(n) < header + 8 || packet[header] != icmp::kEchoRequest) {
                continue;
            }
            Request request;
            request.packet.assign(packet, packet + n);
            std::memcpy(&request.destination, packet + 16, 4);
            request.ttl = packet[8];
            request.id = Word(packet + header + 4);
            request.seq = Word(packet + header + 6);
            request.payload.assign(packet + header + 8, packet + n);
            const size_t hop = std::min<size_t>(request.ttl, s_network.hops.size());
            if (!silentOnly || !s_network.Answers(hop)) {
                for (const Stray& stray : c.make(request, previous)) {
                    Send(stray, client);
                }
            }
            previous = request;
        }
    }

    static void Send(const Stray& stray, IPAddr client) {
        Bytes packet(20, 0);
        packet[0] = 0x45;
        PutWord(&packet[2], static_cast<WORD>(20 + stray.icmp.size()));
        packet[8] = 64;
        packet[9] = IPPROTO_ICMP;
        std::memcpy(&packet[12], &stray.source, 4);
        std::memcpy(&packet[16], &client, 4);
        packet.insert(packet.end(), stray.icmp.begin(), stray.icmp.end());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = client;
        sendto(s_injector, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof(to));
    }

    static inline int s_injector = -1;
    static inline int s_watcher = -1;
};

// Given each case of strays during a trace, every probe's echo result is the network's.
TEST_F(StrayNetworkTest, StrayPacketsNeverChangeATracesResults) {
    const size_t count = s_network.hops.size();
    ASSERT_FALSE(s_network.silentHops.empty()) << "the test needs a network with a silent hop";
    {
        // The path the suite was asked for is the one the service takes.
        HANDLE handle = s_service.create();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
        EXPECT_EQ(!ThreadChildren().empty(), g_helperPath) << "children: " << ThreadChildren();
        s_service.close(handle);
    }
    const bool datagram = s_network.pingRangeOpen;
    const Bytes data = {'s', 't', 'r', 'a', 'y', ' ', 't', 'r', 'a', 'c', 'e', 0, 1, 2, 3, 4};
    for (const Case& c : Cases(s_network)) {
        SCOPED_TRACE(c.name);
        const bool taken = datagram && c.datagramTakes;
        std::atomic<bool> stop{false};
        std::thread injector(Inject, std::cref(c), taken, std::cref(stop));
        // Ends the injector however the case ends, a failed assertion included.
        struct Joiner {
            std::atomic<bool>& stop;
            std::thread& thread;
            ~Joiner() {
                stop = true;
                thread.join();
            }
        } joiner{stop, injector};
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

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        g_helperPath = g_helperPath || std::strcmp(argv[i], "--helper") == 0;
    }
    return RUN_ALL_TESTS();
}
