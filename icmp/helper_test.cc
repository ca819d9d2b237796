// SPDX-License-Identifier: MIT
// The echo helper: its messages on plain bytes, and the helper's program itself, fed hostile
// requests over its channel in a network namespace of the test's own, where the namespace's
// count of echo requests sent shows whether anything went out.
#include "icmp/helperprotocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "icmp/wait.h"
#include "tests/procstatus.h"

namespace {

using Bytes = std::vector<BYTE>;
using namespace icmp::helper;

const IPAddr kLoopback = inet_addr("127.0.0.1");

icmp::EchoRequest Request(IPAddr destination, const Bytes& data, BYTE ttl = 64,
                          DWORD timeoutMs = 1000) {
    icmp::EchoRequest request{};
    request.destination = destination;
    request.data = data.empty() ? nullptr : data.data();
    request.size = data.size();
    request.ttl = ttl;
    request.timeoutMs = timeoutMs;
    return request;
}

Bytes Encode(const icmp::EchoRequest& request) {
    Bytes message;
    EncodeRequest(request, &message);
    return message;
}

void SetWord(Bytes* message, size_t index, uint32_t value) {
    std::memcpy(message->data() + index * 4, &value, 4);
}

// Given requests of every size and option, what the client encodes the helper reads back the
// same.
TEST(HelperMessages, RequestsReadBackAsSent) {
    const Bytes none;
    const Bytes small(32, 0x45);
    Bytes largest(kMaxDataSize);
    for (size_t i = 0; i < largest.size(); ++i) {
        largest[i] = static_cast<BYTE>(i);
    }
    struct {
        const char* name;
        icmp::EchoRequest request;
    } cases[] = {
        {"no data, system TTL", Request(kLoopback, none, 0, 0)},
        {"32 bytes, TTL 1", Request(inet_addr("198.18.5.2"), small, 1, 30000)},
        {"largest, TTL 255", Request(inet_addr("223.255.255.254"), largest, 255, kMaxTimeoutMs)},
    };
    cases[1].request.tos = 0xB8;
    cases[1].request.dontFragment = true;
    for (const auto& c : cases) {
        const Bytes message = Encode(c.request);
        icmp::EchoRequest read{};
        ASSERT_EQ(ParseRequest(message.data(), message.size(), &read), IP_SUCCESS) << c.name;
        EXPECT_EQ(read.destination, c.request.destination) << c.name;
        EXPECT_EQ(read.timeoutMs, c.request.timeoutMs) << c.name;
        EXPECT_EQ(read.ttl, c.request.ttl) << c.name;
        EXPECT_EQ(read.tos, c.request.tos) << c.name;
        EXPECT_EQ(read.dontFragment, c.request.dontFragment) << c.name;
        ASSERT_EQ(read.size, c.request.size) << c.name;
        EXPECT_EQ(Bytes(read.data, read.data + read.size),
                  Bytes(c.request.data, c.request.data + c.request.size))
            << c.name;
    }
}

// Hostile and malformed requests, each with the status of the error answer it must get. Each
// starts from a good request and breaks one thing.
struct BadRequest {
    std::string name;
    Bytes message;
    DWORD status;
};

std::vector<BadRequest> BadRequests() {
    const Bytes data(32, 0x45);
    const Bytes good = Encode(Request(kLoopback, data));
    auto with = [&](size_t word, uint32_t value) {
        Bytes b = good;
        SetWord(&b, word, value);
        return b;
    };
    Bytes oversized = Encode(Request(kLoopback, Bytes(kMaxDataSize, 0x45)));
    oversized.push_back(0x45);
    SetWord(&oversized, 6, kMaxDataSize + 1);
    return {
        {"one byte", Bytes(1, 0x4C), IP_BAD_REQ},
        {"header cut short", Bytes(good.begin(), good.begin() + kRequestHeaderSize - 1),
         IP_BAD_REQ},
        {"not a request", with(0, kAnswerMagic), IP_BAD_REQ},
        {"another version", with(0, kRequestMagic + 1), IP_BAD_REQ},
        {"data shorter than its size", with(6, 33), IP_BAD_REQ},
        {"data longer than its size", with(6, 31), IP_BAD_REQ},
        {"size beyond the message", with(6, 0xFFFFFFFF), IP_BAD_REQ},
        {"more data than an echo request holds", oversized, IP_BAD_REQ},
        {"TTL 256", with(3, 256), IP_BAD_OPTION},
        {"TTL far beyond", with(3, 0x80000001), IP_BAD_OPTION},
        {"type of service 256", with(4, 256), IP_BAD_OPTION},
        {"unknown flag", with(5, 2), IP_BAD_OPTION},
        {"0.0.0.0", with(1, inet_addr("0.0.0.0")), IP_BAD_DESTINATION},
        {"0.1.2.3", with(1, inet_addr("0.1.2.3")), IP_BAD_DESTINATION},
        {"multicast 224.0.0.1", with(1, inet_addr("224.0.0.1")), IP_BAD_DESTINATION},
        {"multicast 239.255.255.250", with(1, inet_addr("239.255.255.250")), IP_BAD_DESTINATION},
        {"reserved 240.0.0.1", with(1, inet_addr("240.0.0.1")), IP_BAD_DESTINATION},
        {"broadcast 255.255.255.255", with(1, 0xFFFFFFFF), IP_BAD_DESTINATION},
        {"time-out past the bound", with(2, kMaxTimeoutMs + 1), ERROR_INVALID_PARAMETER},
        {"longest time-out", with(2, 0xFFFFFFFF), ERROR_INVALID_PARAMETER},
    };
}

TEST(HelperMessages, MalformedRequestsAreRefusedWithTheirStatus) {
    for (const BadRequest& c : BadRequests()) {
        icmp::EchoRequest read{};
        EXPECT_EQ(ParseRequest(c.message.data(), c.message.size(), &read), c.status) << c.name;
    }
}

// Given the helper's answers, the client reads back what the helper sent, and refuses answers
// that could put more into a reply buffer than the request allows or that disagree with
// themselves.
TEST(HelperMessages, AnswersReadBackAndInconsistentOnesAreRefused) {
    const Bytes data(32, 0x45);
    icmp::EchoAnswer reply;
    reply.parsed.address = kLoopback;
    reply.parsed.status = IP_SUCCESS;
    reply.parsed.ttl = 64;
    reply.parsed.tos = 0x10;
    reply.parsed.flags = IP_FLAG_DF;
    reply.parsed.data = data.data();
    reply.parsed.size = data.size();
    reply.roundTripMs = 7;
    icmp::EchoAnswer routerError;
    routerError.parsed.address = inet_addr("198.18.1.2");
    routerError.parsed.status = IP_TTL_EXPIRED_TRANSIT;
    routerError.parsed.ttl = 63;

    Bytes message;
    DWORD status = 0;
    icmp::EchoAnswer read;
    EncodeAnswer(IP_SUCCESS, reply, &message);
    ASSERT_TRUE(ParseAnswer(message.data(), message.size(), data.size(), &status, &read));
    EXPECT_EQ(status, IP_SUCCESS);
    EXPECT_EQ(read.parsed.address, kLoopback);
    EXPECT_EQ(read.parsed.status, IP_SUCCESS);
    EXPECT_EQ(read.parsed.ttl, 64);
    EXPECT_EQ(read.parsed.tos, 0x10);
    EXPECT_EQ(read.parsed.flags, IP_FLAG_DF);
    EXPECT_EQ(read.roundTripMs, 7u);
    EXPECT_EQ(Bytes(read.parsed.data, read.parsed.data + read.parsed.size), data);
    const Bytes replyMessage = message;

    EncodeAnswer(IP_SUCCESS, routerError, &message);
    ASSERT_TRUE(ParseAnswer(message.data(), message.size(), data.size(), &status, &read));
    EXPECT_EQ(read.parsed.status, IP_TTL_EXPIRED_TRANSIT);
    EXPECT_EQ(read.parsed.address, routerError.parsed.address);
    EXPECT_EQ(read.parsed.size, 0u);
    const Bytes errorMessage = message;

    // A failed request carries nothing but its status, whatever the answer held.
    EncodeAnswer(IP_REQ_TIMED_OUT, reply, &message);
    ASSERT_EQ(message.size(), kAnswerHeaderSize);
    ASSERT_TRUE(ParseAnswer(message.data(), message.size(), data.size(), &status, &read));
    EXPECT_EQ(status, IP_REQ_TIMED_OUT);
    const Bytes failureMessage = message;

    auto with = [](Bytes b, size_t word, uint32_t value) {
        SetWord(&b, word, value);
        return b;
    };
    Bytes failureWithData = failureMessage;
    failureWithData.push_back(1);
    SetWord(&failureWithData, 8, 1);
    Bytes errorWithData = errorMessage;
    errorWithData.push_back(1);
    SetWord(&errorWithData, 8, 1);
    struct {
        const char* name;
        Bytes message;
        size_t requestSize;
    } const bad[] = {
        {"empty", Bytes(), 32},
        {"header cut short", Bytes(replyMessage.begin(), replyMessage.begin() + 35), 32},
        {"not an answer", with(replyMessage, 0, kRequestMagic), 32},
        {"size beyond the message", with(replyMessage, 8, 33), 32},
        {"size short of the message", with(replyMessage, 8, 31), 32},
        {"reply longer than the request", replyMessage, 31},
        {"reply shorter than the request", replyMessage, 33},
        {"data on a router's error", errorWithData, 32},
        {"data on a failed request", failureWithData, 32},
        {"TTL beyond 255", with(replyMessage, 5, 256), 32},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(ParseAnswer(c.message.data(), c.message.size(), c.requestSize, &status, &read))
            << c.name;
    }
}

TEST(HelperMessages, HelloCarriesTheOpeningError) {
    Bytes message;
    int error = -1;
    for (int sent : {0, EPERM, EIO}) {
        EncodeHello(sent, &message);
        ASSERT_TRUE(ParseHello(message.data(), message.size(), &error));
        EXPECT_EQ(error, sent);
    }
    EXPECT_FALSE(ParseHello(message.data(), message.size() - 1, &error));
    SetWord(&message, 0, kAnswerMagic);
    EXPECT_FALSE(ParseHello(message.data(), message.size(), &error));
}

// --- The helper's program ---------------------------------------------------------------------

// The count of ICMP echo requests that this network namespace has sent.
long EchoRequestsSent() {
    std::ifstream snmp("/proc/thread-self/net/snmp");
    std::string names;
    std::string values;
    for (std::string line; std::getline(snmp, line);) {
        if (line.rfind("Icmp: ", 0) == 0) {
            (names.empty() ? names : values) = line;
        }
    }
    std::istringstream n(names);
    std::istringstream v(values);
    for (std::string name, value; n >> name && v >> value;) {
        if (name == "OutEchos") {
            return std::stol(value);
        }
    }
    return -1;
}

std::string StatusField(pid_t pid, const std::string& field) {
    return ProcStatusField(std::to_string(pid), field);
}

// A helper process and the test's end of its channel.
struct Helper {
    pid_t pid = -1;
    int fd = -1;
    int hello = -1;  // The hello's errno value; -1 when none came.

    ~Helper() {
        if (fd >= 0) {
            close(fd);
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Closes the channel and waits up to `seconds` for the helper's exit; its wait status, or
    // -1 when it was still running then (it is killed).
    int CloseAndWait(int seconds = 20) {
        close(fd);
        fd = -1;
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    // Sends one message and reads the one that comes back; empty when none did.
    Bytes Ask(const Bytes& message) {
        if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(message.size())) {
            return Bytes();
        }
        return Read();
    }

    Bytes Read() {
        Bytes answer(kMaxAnswerSize);
        timeval wait{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        ssize_t size = recv(fd, answer.data(), answer.size(), 0);
        answer.resize(size > 0 ? static_cast<size_t>(size) : 0);
        return answer;
    }
};

// Starts the helper at `path` as `uid` (with no groups and, for any uid but 0, no
// capabilities), with an empty environment and the channel as descriptor 3 (or, with
// `channel` false, a pipe there instead), and reads its hello.
void Start(const std::string& path, uid_t uid, Helper* helper, bool channel = true) {
    int ends[2];
    ASSERT_EQ(channel ? socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends)
                      : pipe2(ends, O_CLOEXEC),
              0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (dup2(ends[1], kChannelFd) < 0 || setgroups(0, nullptr) != 0 ||
            setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) {
            _exit(120);
        }
        char* argv[] = {const_cast<char*>(kFileName), nullptr};
        char* envp[] = {nullptr};
        execve(path.c_str(), argv, envp);
        _exit(121);
    }
    close(ends[1]);
    helper->pid = pid;
    helper->fd = ends[0];
    if (channel) {
        Bytes hello = helper->Read();
        int error = -1;
        if (ParseHello(hello.data(), hello.size(), &error)) {
            helper->hello = error;
        }
    }
}

// Sets a sysctl of the test's own network namespace.
void Sysctl(const char* path, const char* value) {
    std::ofstream(path) << value;
}

// The helper's program in a network namespace of the test's own, with its loopback device up,
// so that nothing the helper might send can leave it and the namespace's counters are the
// helper's alone. Root only: as anyone else the test skips.
class HelperProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
            return;
        }
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        if (fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
            request.ifr_flags |= IFF_UP;
            s_ready = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        }
        close(fd);
    }

    void SetUp() override {
        if (!s_ready) {
            GTEST_SKIP() << "needs root, for a network namespace of its own";
        }
    }

    // A copy of the helper in a fresh folder of root's that any user may enter, for runs as
    // another user: the build folder may lie where they cannot go.
    std::string CopyForOtherUsers() {
        char pattern[] = "/tmp/lumivane-helper-test-XXXXXX";
        const char* folder = mkdtemp(pattern);
        if (folder == nullptr) {
            return std::string();
        }
        m_folder = folder;
        chmod(folder, 0755);
        const std::string path = m_folder + "/" + kFileName;
        std::ifstream from(LUMIVANE_HELPER_PATH, std::ios::binary);
        std::ofstream(path, std::ios::binary) << from.rdbuf();
        chmod(path.c_str(), 0755);
        return path;
    }

    void TearDown() override {
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

    static bool s_ready;
    std::string m_folder;
};

bool HelperProcessTest::s_ready = false;

bool IsEchoReplyFromLoopback(const Bytes& answer, const Bytes& data) {
    DWORD status = 0;
    icmp::EchoAnswer read;
    return ParseAnswer(answer.data(), answer.size(), data.size(), &status, &read) &&
           status == IP_SUCCESS && read.parsed.status == IP_SUCCESS &&
           read.parsed.address == kLoopback &&
           Bytes(read.parsed.data, read.parsed.data + read.parsed.size) == data;
}

// Given the helper started with every capability (as root), once it has said hello it holds
// none, and none can come back.
TEST_F(HelperProcessTest, HoldsNoCapabilityOnceItHasSaidHello) {
    Helper helper;
    Start(LUMIVANE_HELPER_PATH, 0, &helper);
    ASSERT_EQ(helper.hello, 0);
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
        EXPECT_EQ(StatusField(helper.pid, set), "0000000000000000") << set;
    }
    EXPECT_EQ(StatusField(helper.pid, "NoNewPrivs"), "1");
}

// Given every kind of malformed or hostile request, the helper answers each with its error and
// sends no probe; it then still serves a good request, which is the one probe it sends.
TEST_F(HelperProcessTest, HostileRequestsGetErrorAnswersAndNoProbe) {
    Helper helper;
    Start(LUMIVANE_HELPER_PATH, 0, &helper);
    ASSERT_EQ(helper.hello, 0);
    const long before = EchoRequestsSent();
    ASSERT_GE(before, 0);

    std::vector<BadRequest> cases = BadRequests();
    // Longer than any request: the helper sees it cut short.
    cases.push_back(
        {"longer than the largest request", Bytes(kMaxRequestSize + 100, 0x45), IP_BAD_REQ});
    for (const BadRequest& c : cases) {
        const Bytes answer = helper.Ask(c.message);
        DWORD status = 0;
        icmp::EchoAnswer read;
        ASSERT_TRUE(ParseAnswer(answer.data(), answer.size(), 0, &status, &read)) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }

    // A good request that comes with a descriptor: the descriptor is refused with it.
    const Bytes data(32, 0x45);
    const Bytes good = Encode(Request(kLoopback, data));
    iovec io{const_cast<BYTE*>(good.data()), good.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr withDescriptor{};
    withDescriptor.msg_iov = &io;
    withDescriptor.msg_iovlen = 1;
    withDescriptor.msg_control = control;
    withDescriptor.msg_controllen = sizeof(control);
    cmsghdr* c = CMSG_FIRSTHDR(&withDescriptor);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    const int passed = STDIN_FILENO;
    std::memcpy(CMSG_DATA(c), &passed, sizeof(passed));
    ASSERT_EQ(sendmsg(helper.fd, &withDescriptor, MSG_NOSIGNAL), static_cast<ssize_t>(good.size()));
    Bytes answer = helper.Read();
    DWORD status = 0;
    icmp::EchoAnswer read;
    ASSERT_TRUE(ParseAnswer(answer.data(), answer.size(), data.size(), &status, &read));
    EXPECT_EQ(status, IP_BAD_REQ);
    EXPECT_EQ(EchoRequestsSent(), before) << "a hostile request went out";

    EXPECT_TRUE(IsEchoReplyFromLoopback(helper.Ask(good), data));
    EXPECT_EQ(EchoRequestsSent(), before + 1);
    const int exit = helper.CloseAndWait();
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "wait status " << exit;
}

// Given a client that sends requests back to back with a time-out of 0, the helper sends no two
// of them less than kMinRequestIntervalNs apart: from before the first request to the last
// answer, 20 requests take at least 19 intervals, and every one of them went out.
TEST_F(HelperProcessTest, RequestsOfOneHelperKeepTheirInterval) {
    Helper helper;
    Start(LUMIVANE_HELPER_PATH, 0, &helper);
    ASSERT_EQ(helper.hello, 0);
    const long before = EchoRequestsSent();
    const Bytes request = Encode(Request(kLoopback, Bytes(32, 0x45), 64, 0));
    constexpr int kRequests = 20;
    const int64_t start = icmp::MonotonicNs();
    for (int i = 0; i < kRequests; ++i) {
        const Bytes answer = helper.Ask(request);
        DWORD status = 0;
        icmp::EchoAnswer read;
        ASSERT_TRUE(ParseAnswer(answer.data(), answer.size(), 32, &status, &read)) << i;
    }
    const int64_t elapsed = icmp::MonotonicNs() - start;
    EXPECT_GE(elapsed, (kRequests - 1) * kMinRequestIntervalNs);
    EXPECT_EQ(EchoRequestsSent(), before + kRequests);
}

// Given fresh helpers, one for each probe as the echo service starts them, the first request of
// each goes at once, and only a later request of the same helper waits for its interval. (The
// decision is checked without a clock, since the time a fresh helper's request takes depends on
// how busy the machine is, not on the limit.)
TEST(HelperRateLimitTest, OnlyLaterRequestsOfOneHelperWaitForTheirTurn) {
    EXPECT_EQ(icmp::helper::RequestTurnNs(0), 0);
    EXPECT_EQ(icmp::helper::RequestTurnNs(5), 5 + kMinRequestIntervalNs);
    EXPECT_EQ(icmp::helper::RequestTurnNs(1000000000), 1000000000 + kMinRequestIntervalNs);
}

// Given a peer that goes, while the helper is idle, in the middle of a long wait, or with an
// empty message (which reads like the end of the channel), the helper exits cleanly.
TEST_F(HelperProcessTest, ExitsCleanlyWhenItsPeerGoes) {
    {
        Helper helper;
        Start(LUMIVANE_HELPER_PATH, 0, &helper);
        ASSERT_EQ(helper.hello, 0);
        const int exit = helper.CloseAndWait();
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "idle: wait status " << exit;
    }
    {
        // Nothing answers here, so the request waits for its whole minute unless the hang-up
        // ends it.
        Sysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1");
        Helper helper;
        Start(LUMIVANE_HELPER_PATH, 0, &helper);
        ASSERT_EQ(helper.hello, 0);
        const Bytes request = Encode(Request(kLoopback, Bytes(32, 0x45), 64, 60000));
        ASSERT_EQ(send(helper.fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int exit = helper.CloseAndWait(30);
        Sysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "0");
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "waiting: wait status " << exit;
    }
    {
        Helper helper;
        Start(LUMIVANE_HELPER_PATH, 0, &helper);
        ASSERT_EQ(helper.hello, 0);
        ASSERT_EQ(send(helper.fd, "", 0, MSG_NOSIGNAL), 0);
        const int exit = helper.CloseAndWait();
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "empty: wait status " << exit;
    }
}

// Given no channel as descriptor 3, the helper sends nothing and exits with its code 2.
TEST_F(HelperProcessTest, WithoutAChannelItExits) {
    const long before = EchoRequestsSent();
    Helper helper;
    Start(LUMIVANE_HELPER_PATH, 0, &helper, false);
    const int exit = helper.CloseAndWait();
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 2) << "wait status " << exit;
    EXPECT_EQ(EchoRequestsSent(), before);
}

// Given an ordinary user, the helper without its file capability says it is refused; with
// CAP_NET_RAW as a file capability it serves that user and holds no capability while it does.
TEST_F(HelperProcessTest, FileCapabilityIsTheOnlyWayInAndIsGivenUp) {
    const std::string path = CopyForOtherUsers();
    ASSERT_FALSE(path.empty());
    constexpr uid_t kNobody = 65534;
    {
        Helper helper;
        Start(path, kNobody, &helper);
        EXPECT_EQ(helper.hello, EPERM);
        const int exit = helper.CloseAndWait();
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 1) << "wait status " << exit;
    }
    if (std::system(("setcap cap_net_raw+ep '" + path + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "setcap is not installed or this file system has no capabilities";
    }
    Helper helper;
    Start(path, kNobody, &helper);
    ASSERT_EQ(helper.hello, 0);
    EXPECT_EQ(StatusField(helper.pid, "Uid"), "65534\t65534\t65534\t65534");
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        EXPECT_EQ(StatusField(helper.pid, set), "0000000000000000") << set;
    }
    EXPECT_EQ(StatusField(helper.pid, "NoNewPrivs"), "1");
    const Bytes data(56, 0x50);
    EXPECT_TRUE(IsEchoReplyFromLoopback(helper.Ask(Encode(Request(kLoopback, data))), data));
}

}  // namespace
