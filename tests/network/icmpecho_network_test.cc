// SPDX-License-Identifier: MIT
// The echo service against real routers: run inside a test network (scripts/testnet.sh), as
// root or as nobody, with datagram sockets permitted or not. The expectations follow from the
// network's description, so one suite serves every variant.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "icmp/packet.h"
#include "tests/exitduringcall.h"
#include "tests/network/echotest.h"

namespace {

const IPAddr kLoopback = inet_addr("127.0.0.1");

class EchoNetworkTest : public EchoServiceTest {};

// Given probes with TTL 1, 2, ... to the destination, each router answers with its own address
// and a time-exceeded, a silent router lets the probe time out, and the destination echoes;
// from a router with an unreachable route to the destination on, that router answers every
// probe with host-unreachable, its own hop's too (the route is looked up before the TTL).
TEST_F(EchoNetworkTest, EachHopAnswersWithItsAddressAndStatus) {
    const size_t count = s_network.hops.size();
    for (size_t hop = 1; hop <= count; ++hop) {
        const bool destination = hop == count;
        const DWORD timeout = s_network.Answers(hop) ? 5000 : 300;
        Outcome o = Echo(s_network.destination, static_cast<BYTE>(hop), timeout);
        SCOPED_TRACE("hop " + std::to_string(hop));
        if (s_network.MeetsUnreachableRoute(hop)) {
            // No more probes than the router's burst of such answers come this way.
            ASSERT_EQ(o.replies, 1u) << "last error " << o.lastError;
            EXPECT_EQ(o.record.Status, IP_DEST_HOST_UNREACHABLE);
            EXPECT_EQ(DottedAddress(o.record.Address),
                      DottedAddress(s_network.hops[s_network.unreachableRouter - 1]));
            EXPECT_EQ(o.record.DataSize, 0);
            continue;
        }
        if (!s_network.Answers(hop)) {
            EXPECT_EQ(o.replies, 0u);
            EXPECT_EQ(o.lastError, IP_REQ_TIMED_OUT);
            EXPECT_GE(o.elapsedMs, 300) << "gave up before its time-out";
            continue;
        }
        ASSERT_EQ(o.replies, 1u) << "last error " << o.lastError;
        EXPECT_EQ(DottedAddress(o.record.Address), DottedAddress(s_network.hops[hop - 1]));
        EXPECT_EQ(o.record.Status, destination ? IP_SUCCESS : IP_TTL_EXPIRED_TRANSIT);
        EXPECT_LT(o.record.RoundTripTime, 1000u);
        EXPECT_LE(o.record.RoundTripTime, static_cast<DWORD>(o.elapsedMs));
        EXPECT_EQ(o.record.Reserved, 1);
        // Each node on the way back takes one from the answer's TTL of 64.
        EXPECT_EQ(int{o.record.Options.Ttl}, 64 - static_cast<int>(hop - 1));
        if (destination) {
            EXPECT_EQ(o.echoed, Bytes(32, 0x45));
        } else {
            EXPECT_EQ(o.record.DataSize, 0);
        }
    }
}

// Given a request to an address that the first router refuses, that router says so: an answer
// with its address and the unreachable's status, not a time-out.
TEST_F(EchoNetworkTest, UnreachableNetworkIsAnAnswerFromTheRouter) {
    Outcome o = Echo(s_network.refused, 64, 5000);
    ASSERT_EQ(o.replies, 1u) << "last error " << o.lastError;
    EXPECT_EQ(o.record.Status, IP_DEST_NET_UNREACHABLE);
    EXPECT_EQ(DottedAddress(o.record.Address), DottedAddress(s_network.hops[0]));
}

// Given an address on the client's own link that no node has, the client's own kernel answers
// once its neighbour lookup has failed, with host-unreachable from the client's own address:
// an answer, as on Windows, which only its status tells from the destination's.
TEST_F(EchoNetworkTest, FreeAddressOnTheLinkIsHostUnreachableFromTheClient) {
    Outcome o = Echo(s_network.freeAddress, 64, 20000);
    ASSERT_EQ(o.replies, 1u) << "last error " << o.lastError;
    EXPECT_EQ(o.record.Status, IP_DEST_HOST_UNREACHABLE);
    EXPECT_EQ(DottedAddress(o.record.Address), DottedAddress(s_network.client));
    EXPECT_EQ(o.record.DataSize, 0);
}

// Given a destination no request can go to, the call fails at once with a status of its own,
// long before its time-out.
TEST_F(EchoNetworkTest, UnsendableDestinationsFailAtOnce) {
    const IPAddr cases[] = {
        inet_addr("0.0.0.0"),   inet_addr("0.1.2.3"),   INADDR_NONE /* 255.255.255.255 */,
        inet_addr("224.0.0.1"), inet_addr("239.1.2.3"), inet_addr("240.0.0.1"),
        s_network.broadcast,  // A directed broadcast on the client's own link.
    };
    for (IPAddr destination : cases) {
        Outcome o = Echo(destination, 64, 60000);
        EXPECT_EQ(o.replies, 0u) << DottedAddress(destination);
        EXPECT_NE(o.lastError, 0u) << DottedAddress(destination);
        EXPECT_NE(o.lastError, IP_REQ_TIMED_OUT) << DottedAddress(destination);
        EXPECT_LT(o.elapsedMs, 10000) << DottedAddress(destination) << " waited for its time-out";
    }
    // A request larger than any IPv4 packet cannot be sent either.
    Outcome o = Echo(kLoopback, 64, 60000, Bytes(65535, 0x45));
    EXPECT_EQ(o.replies, 0u);
    EXPECT_EQ(o.lastError, IP_PACKET_TOO_BIG);
    EXPECT_LT(o.elapsedMs, 10000);
}

// Given replies of several sizes and reply buffers of several sizes, the record says how much
// was echoed and the buffer holds as much of it as fits, and nothing is written beyond it.
TEST_F(EchoNetworkTest, ReplyRecordAndEchoedDataFitTheBuffer) {
    struct {
        size_t dataSize;
        DWORD room;  // Bytes of the reply buffer after the record.
        size_t expected;
    } const cases[] = {
        {0, 8, 0},    {1, 8, 1},          {32, 40, 32},     {32, 8, 8},
        {32, 31, 31}, {1000, 1008, 1000}, {1400, 100, 100}, {8000, 8008, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dataSize) + " bytes into " + std::to_string(c.room));
        Bytes data(c.dataSize);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<BYTE>(i * 7 + 1);
        }
        HANDLE handle = s_service.create();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        IP_OPTION_INFORMATION options{};
        options.Ttl = 64;
        // One byte more than the call is told of, and offset by one so that the record is not
        // aligned: the byte past the end must stay as it was.
        std::vector<BYTE> storage(1 + sizeof(ICMP_ECHO_REPLY) + c.room + 1, 0xCC);
        BYTE* buffer = storage.data() + 1;
        DWORD replies =
            s_service.send(handle, kLoopback, data.data(), static_cast<WORD>(data.size()), &options,
                           buffer, static_cast<DWORD>(sizeof(ICMP_ECHO_REPLY) + c.room), 5000);
        ASSERT_EQ(replies, 1u) << "last error " << GetLastError();
        EXPECT_TRUE(s_service.close(handle));
        ICMP_ECHO_REPLY record;
        std::memcpy(&record, buffer, sizeof(record));
        EXPECT_EQ(record.Address, kLoopback);
        EXPECT_EQ(record.Status, IP_SUCCESS);
        EXPECT_EQ(size_t{record.DataSize}, c.expected);
        EXPECT_EQ(record.Data, buffer + sizeof(ICMP_ECHO_REPLY));
        EXPECT_EQ(record.Options.Ttl, 64);
        EXPECT_EQ(record.Options.OptionsSize, 0);
        EXPECT_EQ(record.Options.OptionsData, nullptr);
        EXPECT_EQ(
            Bytes(buffer + sizeof(ICMP_ECHO_REPLY), buffer + sizeof(ICMP_ECHO_REPLY) + c.expected),
            Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.expected)));
        EXPECT_EQ(storage.back(), 0xCC) << "wrote past the reply buffer";
    }
}

// Given bad handles and bad arguments, the call fails with a code that says which, and sends
// nothing.
TEST_F(EchoNetworkTest, RejectsBadHandlesAndArguments) {
    Bytes data(32, 0x45);
    std::vector<BYTE> buffer(sizeof(ICMP_ECHO_REPLY) + 40);
    IP_OPTION_INFORMATION options{};
    options.Ttl = 64;
    const DWORD size = static_cast<DWORD>(buffer.size());

    HANDLE closed = s_service.create();
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(s_service.close(closed));
    int notAHandle = 0;
    for (HANDLE bad : {HANDLE(nullptr), INVALID_HANDLE_VALUE, closed, HANDLE(&notAHandle)}) {
        SetLastError(0);
        EXPECT_EQ(
            s_service.send(bad, kLoopback, data.data(), 32, &options, buffer.data(), size, 1000),
            0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(s_service.close(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }

    HANDLE handle = s_service.create();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    IP_OPTION_INFORMATION ttlZero{};
    BYTE ipOption[4] = {1, 1, 1, 0};
    IP_OPTION_INFORMATION withOptions{};
    withOptions.Ttl = 64;
    withOptions.OptionsSize = 4;
    withOptions.OptionsData = ipOption;
    struct {
        const char* name;
        void* data;
        IP_OPTION_INFORMATION* options;
        void* reply;
        DWORD replySize;
        DWORD error;
    } const cases[] = {
        {"no reply buffer", data.data(), &options, nullptr, size, ERROR_INVALID_PARAMETER},
        {"no request data", nullptr, &options, buffer.data(), size, ERROR_INVALID_PARAMETER},
        {"no room for an error's 8 bytes", data.data(), &options, buffer.data(),
         static_cast<DWORD>(sizeof(ICMP_ECHO_REPLY) + 7), IP_BUF_TOO_SMALL},
        {"no room for the record", data.data(), &options, buffer.data(), 4, IP_BUF_TOO_SMALL},
        {"TTL 0", data.data(), &ttlZero, buffer.data(), size, IP_BAD_OPTION},
        {"IP options", data.data(), &withOptions, buffer.data(), size, IP_BAD_OPTION},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(
            s_service.send(handle, kLoopback, c.data, 32, c.options, c.reply, c.replySize, 1000),
            0u)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // The smallest buffer that is allowed, and no options at all (the system's TTL), work.
    EXPECT_EQ(s_service.send(handle, kLoopback, data.data(), 32, nullptr, buffer.data(),
                             static_cast<DWORD>(sizeof(ICMP_ECHO_REPLY) + 8), 5000),
              1u)
        << "last error " << GetLastError();
    EXPECT_TRUE(s_service.close(handle));
}

// Given two threads probing at once, each through its own handle, one the destination and one
// the first router, every answer each thread gets is its own.
TEST_F(EchoNetworkTest, ConcurrentHandlesDoNotDisturbEachOther) {
    if (!s_network.Answers(s_network.hops.size())) {
        GTEST_SKIP() << "the destination answers no echo requests in this network";
    }
    constexpr int kRequests = 150;
    std::atomic<int> wrong{0};
    auto probe = [&](BYTE ttl, IPAddr expectedFrom, DWORD expectedStatus, BYTE fill) {
        HANDLE handle = s_service.create();
        if (handle == INVALID_HANDLE_VALUE) {
            wrong += kRequests;
            return;
        }
        const Bytes data(32, fill);
        for (int i = 0; i < kRequests; ++i) {
            Outcome o = EchoOn(handle, s_network.destination, ttl, 5000, data);
            if (o.replies != 1 || o.record.Address != expectedFrom ||
                o.record.Status != expectedStatus ||
                (expectedStatus == IP_SUCCESS && o.echoed != data)) {
                ++wrong;
            }
        }
        s_service.close(handle);
    };
    std::thread toDestination(probe, BYTE{64}, s_network.destination, IP_SUCCESS, BYTE{0x45});
    std::thread toRouter(probe, BYTE{1}, s_network.hops[0], IP_TTL_EXPIRED_TRANSIT, BYTE{0x46});
    toDestination.join();
    toRouter.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Given many threads probing side by side, as hops are probed side by side in a trace, each
// thread with a TTL of its own and a handle of its own for every probe, round after round,
// every answer each thread gets is the one the network gives for its TTL, with its own data.
TEST_F(EchoNetworkTest, ManyThreadsProbingSideBySideEachGetTheirOwnAnswers) {
    constexpr int kThreads = 12;
    constexpr int kRounds = 25;
    const size_t count = s_network.hops.size();
    std::mutex mutex;
    std::vector<std::string> wrong;
    auto probe = [&](int thread) {
        const BYTE ttl = static_cast<BYTE>(thread + 1);
        const size_t hop = std::min<size_t>(ttl, count);
        const bool answers = s_network.Answers(hop);
        const Bytes data(32 + thread, static_cast<BYTE>(0x40 + thread));
        for (int round = 0; round < kRounds; ++round) {
            Outcome o = Echo(s_network.destination, ttl, answers ? 5000 : 100, data);
            const bool right =
                answers
                    ? o.replies == 1 && o.record.Address == s_network.hops[hop - 1] &&
                          o.record.Status == (hop == count ? IP_SUCCESS : IP_TTL_EXPIRED_TRANSIT) &&
                          (hop != count || o.echoed == data)
                    : o.replies == 0 && o.lastError == IP_REQ_TIMED_OUT;
            if (!right) {
                std::lock_guard<std::mutex> lock(mutex);
                wrong.push_back("TTL " + std::to_string(ttl) + " round " + std::to_string(round) +
                                ": " + std::to_string(o.replies) + " replies from " +
                                DottedAddress(o.record.Address) + ", status " +
                                std::to_string(o.record.Status) + ", last error " +
                                std::to_string(o.lastError));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back(probe, thread);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong answers, the first: " << wrong.front();
}

// Given a worker inside a 300 ms probe of a silent node when the process calls exit() at
// 100 ms, the process exits cleanly (any sanitizer report, a leak among them, would change its
// exit code): both when it ends with the worker still inside the call, and when it waits at
// exit until the worker has returned and closed its handle.
TEST_F(EchoNetworkTest, ExitDuringAProbeIsClean) {
    ASSERT_TRUE(exittest::g_exitHandlerRegistered);
    BYTE silentTtl = 0;
    for (size_t hop = s_network.hops.size(); hop >= 1; --hop) {
        if (!s_network.Answers(hop)) {
            silentTtl = static_cast<BYTE>(hop);
        }
    }
    if (silentTtl == 0) {
        GTEST_SKIP() << "every node of this network answers";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool waitForWorker : {false, true}) {
        SCOPED_TRACE(waitForWorker ? "waiting for the worker at exit" : "exit under the worker");
        EXPECT_EXIT(
            {
                exittest::ExitDuringCall(
                    [silentTtl] {
                        BYTE data[32] = {};
                        std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + 40);
                        IP_OPTION_INFORMATION options{};
                        options.Ttl = silentTtl;
                        HANDLE handle = s_service.create();
                        s_service.send(handle, s_network.destination, data, sizeof(data), &options,
                                       reply.data(), static_cast<DWORD>(reply.size()), 300);
                        s_service.close(handle);
                    },
                    waitForWorker);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

// Given thousands of requests, each on a handle of its own as the engine sends them, and a
// handle reused for many, no descriptor stays open afterwards.
TEST_F(EchoNetworkTest, ThousandsOfRequestsLeakNoDescriptors) {
    const int before = OpenDescriptors();
    const Bytes data(32, 0x45);
    int failures = 0;
    for (int i = 0; i < 3000; ++i) {
        failures += Echo(kLoopback, 64, 5000, data).replies == 1 ? 0 : 1;
    }
    HANDLE handle = s_service.create();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    for (int i = 0; i < 1000; ++i) {
        failures += EchoOn(handle, kLoopback, 64, 5000, data).replies == 1 ? 0 : 1;
    }
    EXPECT_TRUE(s_service.close(handle));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(OpenDescriptors(), before);
}

// The socket inode behind each descriptor that is open now.
std::set<std::string> SocketInodes() {
    std::set<std::string> inodes;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            char target[256];
            std::string path = std::string("/proc/self/fd/") + entry->d_name;
            ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
            if (n > 0) {
                target[n] = '\0';
                unsigned long inode;
                if (std::sscanf(target, "socket:[%lu]", &inode) == 1) {
                    inodes.insert(std::to_string(inode));
                }
            }
        }
        closedir(dir);
    }
    return inodes;
}

// Whether a socket of this inode is listed in /proc/net/FILE (icmp lists datagram ICMP
// sockets, raw the raw ones); the inode is the table's tenth column.
bool ListedIn(const char* file, const std::string& inode) {
    std::ifstream table(std::string("/proc/net/") + file);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 10 && fields >> field; ++i) {
        }
        if (field == inode) {
            return true;
        }
    }
    return false;
}

// Given the network's ping_group_range, the service uses a datagram socket where one is
// permitted, and a raw socket only where it is not.
TEST_F(EchoNetworkTest, UsesADatagramSocketWherePermittedElseRaw) {
    const std::set<std::string> before = SocketInodes();
    HANDLE handle = s_service.create();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
    std::set<std::string> added;
    for (const std::string& inode : SocketInodes()) {
        if (before.count(inode) == 0) {
            added.insert(inode);
        }
    }
    ASSERT_EQ(added.size(), 1u);
    const std::string inode = *added.begin();
    // A datagram socket is listed once a request has bound it.
    EXPECT_EQ(EchoOn(handle, kLoopback, 64, 5000, Bytes(32, 0x45)).replies, 1u);
    if (s_network.pingRangeOpen) {
        EXPECT_TRUE(ListedIn("icmp", inode)) << "not a datagram ICMP socket";
    } else {
        EXPECT_TRUE(ListedIn("raw", inode)) << "not a raw socket";
        EXPECT_EQ(geteuid(), 0u) << "a raw socket without root";
    }
    EXPECT_TRUE(s_service.close(handle));
}

// Given a user that may open neither a datagram nor a raw ICMP socket (the stock Debian set-up
// for an ordinary user), no handle opens, every time, and the code says why; given one that
// may, a handle opens.
TEST_F(EchoNetworkTest, HandleOpensExactlyWhereAPathIsPermitted) {
    const bool permitted = s_network.pingRangeOpen || geteuid() == 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SetLastError(0);
        HANDLE handle = s_service.create();
        if (permitted) {
            ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
            EXPECT_TRUE(s_service.close(handle));
        } else {
            EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
    }
}

// Sets a sysctl of this namespace for the life of the object.
class ScopedSysctl {
public:
    ScopedSysctl(const char* path, const char* value) : m_path(path) {
        std::ifstream(path) >> m_old;
        std::ofstream(path) << value;
    }
    ~ScopedSysctl() { std::ofstream(m_path) << m_old; }

private:
    std::string m_path;
    std::string m_old;
};

// Sends a hand-made ICMP message from `from` (any loopback address) to 127.0.0.1.
void Forge(IPAddr from, const Bytes& icmp) {
    int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    ASSERT_GE(fd, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = from;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = kLoopback;
    EXPECT_EQ(sendto(fd, icmp.data(), icmp.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
              static_cast<ssize_t>(icmp.size()));
    close(fd);
}

// A time-exceeded that quotes `request` (an IP packet) with its destination replaced.
Bytes TimeExceeded(Bytes request, IPAddr quotedDestination) {
    std::memcpy(request.data() + 16, &quotedDestination, 4);
    // Sized for the quote at once: appending it to an 8-byte vector makes GCC's optimiser warn
    // about the copy that the reallocation does (-Warray-bounds).
    Bytes b(8 + 28, 0);
    b[0] = icmp::kTimeExceeded;
    std::copy_n(request.begin(), 28, b.begin() + 8);
    return Checksummed(b);
}

// Given a request that nothing answers and a stream of packets that look like answers but
// differ from the real one in one way each (an other identifier, an earlier sequence number,
// other data, a bad checksum, an error about another request), the service ignores them all,
// keeps waiting, and takes the one true answer that follows them.
TEST_F(EchoNetworkTest, IgnoresStrayAnswersAndTakesTheRealOne) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making packets by hand needs a raw socket, and this runs as uid "
                     << geteuid();
    }
    // The kernel stays quiet, so every answer the request gets is one of ours; the request
    // itself still loops back, where a raw socket of the test reads its identifier.
    ScopedSysctl quiet("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1");
    int sniffer = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    ASSERT_GE(sniffer, 0);
    icmp_filter onlyRequests{~(1u << icmp::kEchoRequest)};
    ASSERT_EQ(setsockopt(sniffer, SOL_RAW, ICMP_FILTER, &onlyRequests, sizeof(onlyRequests)), 0);
    timeval wait{5, 0};
    ASSERT_EQ(setsockopt(sniffer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)), 0);

    const Bytes payload = {'s', 't', 'r', 'a', 'y', ' ', 't', 'e', 's', 't', 0, 1, 2, 3};
    Outcome outcome;
    std::thread request([&] { outcome = Echo(kLoopback, 64, 8000, payload); });

    Bytes sent;
    BYTE packet[2048];
    for (;;) {
        ssize_t n = recv(sniffer, packet, sizeof(packet), 0);
        if (n <= 0) {
            break;
        }
        const size_t ihl = (packet[0] & 0x0F) * 4u;
        if (static_cast<size_t>(n) == ihl + 8 + payload.size() &&
            std::memcmp(packet + ihl + 8, payload.data(), payload.size()) == 0) {
            sent.assign(packet, packet + n);
            break;
        }
    }
    close(sniffer);
    if (sent.empty()) {
        request.join();
        FAIL() << "the request never showed up on the loopback device";
    }
    const size_t ihl = (sent[0] & 0x0F) * 4u;
    const WORD id = Word(&sent[ihl + 4]);
    const WORD seq = Word(&sent[ihl + 6]);
    Bytes otherPayload = payload;
    otherPayload.back() ^= 0xFF;
    // The stray errors come from another address than the true one, so that taking one of them
    // shows in the answer's address.
    const IPAddr router = inet_addr("127.0.0.9");
    const IPAddr strayRouter = inet_addr("127.0.0.8");
    Bytes earlierRequest = sent;
    earlierRequest[ihl + 7] ^= 1;

    Forge(kLoopback, EchoMessage(icmp::kEchoReply, static_cast<WORD>(id + 1), seq, payload));
    Forge(kLoopback, EchoMessage(icmp::kEchoReply, id, static_cast<WORD>(seq - 1), payload));
    Forge(kLoopback, EchoMessage(icmp::kEchoReply, id, seq, otherPayload));
    Forge(kLoopback, EchoMessage(icmp::kEchoReply, id, seq, payload, false));
    Forge(strayRouter, TimeExceeded(earlierRequest, kLoopback));
    Forge(strayRouter, TimeExceeded(sent, inet_addr("127.0.0.2")));
    // Lets the service see, and drop, every one of them first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Forge(router, TimeExceeded(sent, kLoopback));
    request.join();

    ASSERT_EQ(outcome.replies, 1u) << "last error " << outcome.lastError;
    EXPECT_EQ(DottedAddress(outcome.record.Address), "127.0.0.9");
    EXPECT_EQ(outcome.record.Status, IP_TTL_EXPIRED_TRANSIT);
}

}  // namespace
