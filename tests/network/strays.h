// SPDX-License-Identifier: MIT
// Stray packets for the network suites: a raw socket in the first router's namespace that
// answers every echo request it sees leave the client with hand-made ICMP messages, while the
// echo service or a whole run waits for the network's own answers.
//
// The suites that use it run as root inside a test network's client namespace
// (scripts/testnet.sh): root reaches into the router's namespace and watches the client's
// link. Without --helper they take the path that the network gives (the datagram socket where
// the ping range is open, else the raw socket); with --helper they give up CAP_NET_RAW before the
// echo service starts, so that it starts its echo helper (which, started by root, holds the
// capability again).
//
// Thread-safety: an injector is opened on one thread; while Run goes on, on a thread of its own,
// Send may be called from others.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/capability.h>
#include <linux/filter.h>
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

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "icmp/packet.h"
#include "tests/network/echotest.h"

namespace strays {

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

// The strays for one request; `previous` is the request before it (empty before the first),
// whose answer the network has already given.
using MakeStrays =
    std::function<std::vector<Stray>(const Request& request, const Request& previous)>;

inline Bytes EchoReply(WORD id, WORD seq, const Bytes& payload, bool goodChecksum = true) {
    return EchoMessage(icmp::kEchoReply, id, seq, payload, goodChecksum);
}

// An ICMP error that quotes `quoted` (an IP packet, or part of one) as a router would: at most
// its IP header and the 8 bytes after it, unless `quotedSize` says how much. `word` is the
// second word of the ICMP header (a redirect's gateway, a fragmentation-needed's MTU, a
// parameter problem's pointer), as it goes on the wire.
inline Bytes ErrorQuoting(BYTE type, BYTE code, const Bytes& quoted, size_t quotedSize = 0,
                          bool goodChecksum = true, uint32_t word = 0) {
    const size_t header = quoted.empty() ? 0 : (quoted[0] & 0x0F) * 4u;
    size_t size = quotedSize != 0 ? quotedSize : header + 8;
    size = std::min(size, quoted.size());
    // Sized for the whole message at once: appending the quote to a header-sized vector makes
    // GCC's optimiser warn about the copy that the reallocation does (-Warray-bounds).
    Bytes icmp(8 + size, 0);
    icmp[0] = type;
    icmp[1] = code;
    std::memcpy(&icmp[4], &word, 4);
    std::copy_n(quoted.begin(), size, icmp.begin() + 8);
    return Checksummed(icmp, goodChecksum);
}

// An IPv4 packet of `icmp` from `from` to `to`, as a raw socket with IP_HDRINCL sends it (the
// kernel fills in the header's checksum).
inline Bytes IpPacket(IPAddr from, IPAddr to, const Bytes& icmp, BYTE ttl = 64) {
    Bytes packet(20 + icmp.size(), 0);  // Sized at once, as in ErrorQuoting.
    packet[0] = 0x45;
    PutWord(&packet[2], static_cast<WORD>(20 + icmp.size()));
    packet[8] = ttl;
    packet[9] = IPPROTO_ICMP;
    std::memcpy(&packet[12], &from, 4);
    std::memcpy(&packet[16], &to, 4);
    std::copy(icmp.begin(), icmp.end(), packet.begin() + 20);
    return packet;
}

// Gives up CAP_NET_RAW in the effective and permitted sets, and keeps it in the bounding set
// so that the echo helper this process starts as root may hold it.
inline bool GiveUpNetRaw() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    data[0].effective &= ~(1u << CAP_NET_RAW);
    data[0].permitted &= ~(1u << CAP_NET_RAW);
    return syscall(SYS_capset, &header, data) == 0;
}

class Injector {
public:
    Injector() = default;
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;
    ~Injector() {
        if (m_injector >= 0) {
            close(m_injector);
        }
        if (m_watcher >= 0) {
            close(m_watcher);
        }
    }

    // Opens the raw socket in the first router's namespace and the watch on the client's link;
    // FALSE, with the reason, when either cannot be had.
    // REQUIRES: root, inside a test network's client namespace.
    bool Open(std::string* why) {
        if (geteuid() != 0) {
            *why = "reaching into the first router's namespace needs root";
            return false;
        }
        const std::string own = OwnNamespaceName();
        if (own.size() < 2 || own.compare(own.size() - 2, 2, "-c") != 0) {
            *why = "not in a test network's client namespace";
            return false;
        }
        m_client = inet_addr(TestNetwork::Get("LUMIVANE_TESTNET_CLIENT").c_str());
        m_injector = RawSocketIn(own.substr(0, own.size() - 2) + "-r1");
        m_watcher = WatchClientLink(m_client);
        if (m_injector < 0 || m_watcher < 0) {
            *why = "no raw socket in the first router or no packet socket on the client's link";
            return false;
        }
        return true;
    }

    // Answers every echo request that leaves the client with the strays that `make` gives for
    // it, until `stop`.
    void Run(const MakeStrays& make, const std::atomic<bool>& stop) const {
        Request previous;
        std::vector<BYTE> packet(70000);
        while (!stop) {
            pollfd entry{m_watcher, POLLIN, 0};
            if (poll(&entry, 1, 20) <= 0) {
                continue;
            }
            sockaddr_ll from{};
            socklen_t length = sizeof(from);
            const ssize_t n = recvfrom(m_watcher, packet.data(), packet.size(), MSG_DONTWAIT,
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
            request.packet.assign(packet.begin(), packet.begin() + n);
            std::memcpy(&request.destination, &packet[16], 4);
            request.ttl = packet[8];
            request.id = Word(&packet[header + 4]);
            request.seq = Word(&packet[header + 6]);
            request.payload.assign(packet.begin() + static_cast<std::ptrdiff_t>(header + 8),
                                   packet.begin() + n);
            for (const Stray& stray : make(request, previous)) {
                Send(stray);
            }
            previous = request;
        }
    }

    IPAddr Client() const { return m_client; }

    // Sends one stray to the client.
    void Send(const Stray& stray) const {
        const Bytes packet = IpPacket(stray.source, m_client, stray.icmp);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = m_client;
        sendto(m_injector, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof(to));
    }

private:
    // Finds this process's network namespace among the named ones; its name, or empty.
    static std::string OwnNamespaceName() {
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
    static int RawSocketIn(const std::string& name) {
        int fd = -1;
        std::thread([&] {
            // Only this thread enters the namespace; the socket stays in it after the thread
            // ends.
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

    // A packet socket that sees every IP packet on the client's link with the test network,
    // both ways; -1 when none opens.
    static int WatchClientLink(IPAddr client) {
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
        // Only a socket for every protocol sees what leaves the host. It keeps only that: a
        // test that floods the client would otherwise fill its receive queue with the flood,
        // and the kernel would drop the very request the test waits to see, most of all when
        // the reader is slowed by a sanitizer. The filter is in place before the socket is
        // bound to the link, so nothing else ever queues.
        int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
        sock_filter outgoingOnly[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(outgoingOnly)),
                                 outgoingOnly};
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_ALL);
        link.sll_ifindex = static_cast<int>(index);
        if (fd >= 0 &&
            (index == 0 ||
             setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) != 0 ||
             bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof(link)) != 0)) {
            close(fd);
            fd = -1;
        }
        return fd;
    }

    IPAddr m_client = 0;
    int m_injector = -1;
    int m_watcher = -1;
};

// Set by --helper among a suite's arguments: the suite gives up CAP_NET_RAW, so that its runs
// go through the echo helper.
inline bool g_helperPath = false;

// A suite's main function: Google Test's, which leaves --helper alone, and --helper.
inline int RunSuites(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        g_helperPath = g_helperPath || std::strcmp(argv[i], "--helper") == 0;
    }
    return RUN_ALL_TESTS();
}

// Runs an injector with one set of strays for the life of the object, on a thread of its own
// that ends with the object, however the test ends, a failed assertion included.
class ScopedStrays {
public:
    ScopedStrays(const Injector& injector, MakeStrays make)
        : m_make(std::move(make)), m_thread([this, &injector] { injector.Run(m_make, m_stop); }) {}
    ScopedStrays(const ScopedStrays&) = delete;
    ScopedStrays& operator=(const ScopedStrays&) = delete;
    ~ScopedStrays() {
        m_stop = true;
        m_thread.join();
    }

private:
    const MakeStrays m_make;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace strays
