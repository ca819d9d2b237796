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
#include <map>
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

Bytes Encode(const icmp::EchoRequest& request, uint32_t tag = 7) {
    Bytes message;
    EncodeRequest(tag, request, &message);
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
    uint32_t sentTag = 0xFFFFFFF0;
    for (const auto& c : cases) {
        const Bytes message = Encode(c.request, ++sentTag);
        icmp::EchoRequest read{};
        uint32_t tag = 0;
        ASSERT_EQ(ParseRequest(message.data(), message.size(), &tag, &read), IP_SUCCESS) << c.name;
        EXPECT_EQ(tag, sentTag) << c.name;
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

// The tag in a request's message, as far as it holds one.
uint32_t TagOf(const Bytes& message) {
    uint32_t tag = 0;
    if (message.size() >= 8) {
        std::memcpy(&tag, message.data() + 4, 4);
    }
    return tag;
}

// The word of a request that holds its data's size.
constexpr size_t kSizeWord = 7;

// Hostile and malformed requests, each with the status of the error answer it must get. Each
// starts from a good request (of tag 7) and breaks one thing.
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
    SetWord(&oversized, kSizeWord, kMaxDataSize + 1);
    return {
        {"one byte", Bytes(1, 0x4C), IP_BAD_REQ},
        {"header cut short", Bytes(good.begin(), good.begin() + kRequestHeaderSize - 1),
         IP_BAD_REQ},
        {"not a request", with(0, kAnswerMagic), IP_BAD_REQ},
        {"the version before", with(0, kRequestMagic - 1), IP_BAD_REQ},
        {"data shorter than its size", with(kSizeWord, 33), IP_BAD_REQ},
        {"data longer than its size", with(kSizeWord, 31), IP_BAD_REQ},
        {"size beyond the message", with(kSizeWord, 0xFFFFFFFF), IP_BAD_REQ},
        {"more data than an echo request holds", oversized, IP_BAD_REQ},
        {"TTL 256", with(4, 256), IP_BAD_OPTION},
        {"TTL far beyond", with(4, 0x80000001), IP_BAD_OPTION},
        {"type of service 256", with(5, 256), IP_BAD_OPTION},
        {"unknown flag", with(6, 2), IP_BAD_OPTION},
        {"0.0.0.0", with(2, inet_addr("0.0.0.0")), IP_BAD_DESTINATION},
        {"0.1.2.3", with(2, inet_addr("0.1.2.3")), IP_BAD_DESTINATION},
        {"multicast 224.0.0.1", with(2, inet_addr("224.0.0.1")), IP_BAD_DESTINATION},
        {"multicast 239.255.255.250", with(2, inet_addr("239.255.255.250")), IP_BAD_DESTINATION},
        {"reserved 240.0.0.1", with(2, inet_addr("240.0.0.1")), IP_BAD_DESTINATION},
        {"broadcast 255.255.255.255", with(2, 0xFFFFFFFF), IP_BAD_DESTINATION},
        {"time-out past the bound", with(3, kMaxTimeoutMs + 1), ERROR_INVALID_PARAMETER},
        {"longest time-out", with(3, 0xFFFFFFFF), ERROR_INVALID_PARAMETER},
    };
}

// ...and the error answer goes to the request's tag wherever the message is long enough to
// hold one.
TEST(HelperMessages, MalformedRequestsAreRefusedWithTheirStatus) {
    for (const BadRequest& c : BadRequests()) {
        icmp::EchoRequest read{};
        uint32_t tag = 99;
        EXPECT_EQ(ParseRequest(c.message.data(), c.message.size(), &tag, &read), c.status)
            << c.name;
        EXPECT_EQ(tag, TagOf(c.message)) << c.name;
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
    EncodeAnswer(0xABCD1234, IP_SUCCESS, reply, &message);
    uint32_t tag = 0;
    ASSERT_TRUE(AnswerTag(message.data(), message.size(), &tag));
    EXPECT_EQ(tag, 0xABCD1234u);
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

    EncodeAnswer(1, IP_SUCCESS, routerError, &message);
    ASSERT_TRUE(ParseAnswer(message.data(), message.size(), data.size(), &status, &read));
    EXPECT_EQ(read.parsed.status, IP_TTL_EXPIRED_TRANSIT);
    EXPECT_EQ(read.parsed.address, routerError.parsed.address);
    EXPECT_EQ(read.parsed.size, 0u);
    const Bytes errorMessage = message;

    // A failed request carries nothing but its status, whatever the answer held.
    EncodeAnswer(2, IP_REQ_TIMED_OUT, reply, &message);
    ASSERT_EQ(message.size(), kAnswerHeaderSize);
    ASSERT_TRUE(ParseAnswer(message.data(), message.size(), data.size(), &status, &read));
    EXPECT_EQ(status, IP_REQ_TIMED_OUT);
    const Bytes failureMessage = message;

    auto with = [](Bytes b, size_t word, uint32_t value) {
        SetWord(&b, word, value);
        return b;
    };
    constexpr size_t kDataSizeWord = 9;
    Bytes failureWithData = failureMessage;
    failureWithData.push_back(1);
    SetWord(&failureWithData, kDataSizeWord, 1);
    Bytes errorWithData = errorMessage;
    errorWithData.push_back(1);
    SetWord(&errorWithData, kDataSizeWord, 1);
    struct {
        const char* name;
        Bytes message;
        size_t requestSize;
    } const bad[] = {
        {"empty", Bytes(), 32},
        {"header cut short",
         Bytes(replyMessage.begin(), replyMessage.begin() + kAnswerHeaderSize - 1), 32},
        {"not an answer", with(replyMessage, 0, kRequestMagic), 32},
        {"size beyond the message", with(replyMessage, kDataSizeWord, 33), 32},
        {"size short of the message", with(replyMessage, kDataSizeWord, 31), 32},
        {"reply longer than the request", replyMessage, 31},
        {"reply shorter than the request", replyMessage, 33},
        {"data on a router's error", errorWithData, 32},
        {"data on a failed request", failureWithData, 32},
        {"TTL beyond 255", with(replyMessage, 6, 256), 32},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(ParseAnswer(c.message.data(), c.message.size(), c.requestSize, &status, &read))
            << c.name;
    }
    EXPECT_FALSE(AnswerTag(replyMessage.data(), kAnswerHeaderSize - 1, &tag));
    EXPECT_FALSE(AnswerTag(bad[2].message.data(), bad[2].message.size(), &tag));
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
// helper's alone, and a link where requests to s_silent go and nothing answers them.
// Root only: as anyone else the test skips.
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
        // Frames to the silent address leave for a MAC address that no device has.
        s_ready = s_ready && std::system(
                                 "ip link add silent type veth peer name silentpeer && "
                                 "ip addr add 198.18.99.1/24 dev silent && "
                                 "ip link set silent up && ip link set silentpeer up && "
                                 "ip neigh add 198.18.99.2 lladdr 02:00:00:00:00:01 dev silent "
                                 "nud permanent") == 0;
    }

    void SetUp() override {
        if (!s_ready) {
            GTEST_SKIP() << "needs root, for a network namespace of its own (and the ip command)";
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
    // An address on that link: requests go out to it and nothing answers.
    static inline const IPAddr s_silent = inet_addr("198.18.99.2");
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

// Given every kind of malformed or hostile request, the helper answers each with its error,
// under the request's tag as far as the message holds one, and sends no probe; it then still serves
// a good request, which is the one probe it sends.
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
        uint32_t tag = 0;
        icmp::EchoAnswer read;
        ASSERT_TRUE(ParseAnswer(answer.data(), answer.size(), 0, &status, &read)) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        ASSERT_TRUE(AnswerTag(answer.data(), answer.size(), &tag)) << c.name;
        EXPECT_EQ(tag, TagOf(c.message)) << c.name;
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

// Sends every message before reading any answer, and returns the answers in the order they
// came, by tag; a tag that is answered twice, or an answer that does not parse, fails the test.
std::map<uint32_t, std::pair<DWORD, icmp::EchoAnswer>> AskAll(Helper& helper,
                                                              const std::vector<Bytes>& messages,
                                                              size_t requestSize,
                                                              std::vector<uint32_t>* order) {
    for (const Bytes& message : messages) {
        EXPECT_EQ(send(helper.fd, message.data(), message.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(message.size()));
    }
    std::map<uint32_t, std::pair<DWORD, icmp::EchoAnswer>> answers;
    // The answers' data point into their messages, which are kept for the test's life.
    static std::vector<Bytes> kept;
    for (size_t i = 0; i < messages.size(); ++i) {
        kept.push_back(helper.Read());
        const Bytes& answer = kept.back();
        uint32_t tag = 0;
        DWORD status = 0;
        icmp::EchoAnswer read;
        if (!AnswerTag(answer.data(), answer.size(), &tag) ||
            !ParseAnswer(answer.data(), answer.size(), requestSize, &status, &read)) {
            ADD_FAILURE() << "answer " << i << " is no answer";
            break;
        }
        EXPECT_EQ(answers.count(tag), 0u) << "tag " << tag << " answered twice";
        answers[tag] = {status, read};
        if (order != nullptr) {
            order->push_back(tag);
        }
    }
    return answers;
}

// Given a client that sends requests back to back with a time-out of 0, the helper sends the
// first kRequestBurst of them at once and every one after that no sooner than its interval:
// from before the first request to the last answer, kRequestBurst + 20 requests take at least
// 20 intervals, every one of them went out, and each was answered once, under its own tag.
TEST_F(HelperProcessTest, RequestsOfOneHelperKeepToItsRate) {
    Helper helper;
    Start(LUMIVANE_HELPER_PATH, 0, &helper);
    ASSERT_EQ(helper.hello, 0);
    const long before = EchoRequestsSent();
    constexpr int kBeyond = 20;
    const int requests = static_cast<int>(kRequestBurst) + kBeyond;
    std::vector<Bytes> messages;
    for (int i = 0; i < requests; ++i) {
        messages.push_back(Encode(Request(kLoopback, Bytes(32, 0x45), 64, 0), 1000 + i));
    }
    const int64_t start = icmp::MonotonicNs();
    const auto answers = AskAll(helper, messages, 32, nullptr);
    const int64_t elapsed = icmp::MonotonicNs() - start;
    EXPECT_EQ(answers.size(), static_cast<size_t>(requests));
    EXPECT_GE(elapsed, kBeyond * kRequestIntervalNs);
    EXPECT_EQ(EchoRequestsSent(), before + requests);
}

// The helper's rate on its own, without a clock: a burst of kRequestBurst requests at once,
// then one each interval however many wait, and the whole burst again, no more, after a
// spell as long as the burst is worth.
TEST(HelperRateTest, BurstThenOneEachInterval) {
    icmp::helper::RequestRate rate;
    const int64_t start = 1000000000;
    for (int64_t i = 0; i < kRequestBurst; ++i) {
        ASSERT_EQ(rate.TurnNs(start), start) << "request " << i << " of the burst waited";
        rate.Take(start);
    }
    EXPECT_EQ(rate.TurnNs(start), start + kRequestIntervalNs);
    int64_t now = start + kRequestIntervalNs;
    for (int i = 0; i < 10; ++i, now += kRequestIntervalNs) {
        ASSERT_EQ(rate.TurnNs(now), now);
        rate.Take(now);
        EXPECT_EQ(rate.TurnNs(now), now + kRequestIntervalNs);
    }
    // Quiet for far longer than the burst is worth: the bucket holds a burst again, no more.
    now += 100 * kRequestBurst * kRequestIntervalNs;
    for (int64_t i = 0; i < kRequestBurst; ++i) {
        ASSERT_EQ(rate.TurnNs(now), now) << "request " << i << " after the quiet spell";
        rate.Take(now);
    }
    EXPECT_GT(rate.TurnNs(now), now);
}

// Given a request that nothing answers, sent first, and requests that the loopback device
// answers at once after it, the later ones are answered first, each under its own tag with
// its own data, while the first waits out its own time-out: one helper serves many requests
// at once.
TEST_F(HelperProcessTest, ManyRequestsAtOnceEachGetTheirOwnAnswer) {
    Helper helper;
    Start(LUMIVANE_HELPER_PATH, 0, &helper);
    ASSERT_EQ(helper.hello, 0);
    constexpr int kQuick = 10;
    std::vector<Bytes> messages = {
        Encode(Request(s_silent, Bytes(32, 0x45), 64, 1000), 1),
    };
    for (int i = 0; i < kQuick; ++i) {
        messages.push_back(
            Encode(Request(kLoopback, Bytes(32, static_cast<BYTE>(0x50 + i)), 64, 5000), 100 + i));
    }
    std::vector<uint32_t> order;
    const int64_t start = icmp::MonotonicNs();
    auto answers = AskAll(helper, messages, 32, &order);
    const int64_t elapsed = icmp::MonotonicNs() - start;
    ASSERT_EQ(answers.size(), messages.size());
    EXPECT_EQ(order.back(), 1u) << "the silent request was not answered last";
    EXPECT_EQ(answers[1].first, IP_REQ_TIMED_OUT);
    EXPECT_GE(elapsed, 1000 * 1000000LL) << "the silent request gave up before its time-out";
    for (int i = 0; i < kQuick; ++i) {
        const auto& [status, read] = answers[100 + i];
        SCOPED_TRACE("request " + std::to_string(i));
        ASSERT_EQ(status, IP_SUCCESS);
        EXPECT_EQ(read.parsed.address, kLoopback);
        EXPECT_EQ(Bytes(read.parsed.data, read.parsed.data + read.parsed.size),
                  Bytes(32, static_cast<BYTE>(0x50 + i)));
    }
}

// Given more requests than a helper holds at once, each beyond the limit is refused at once
// with IP_NO_RESOURCES, while those within it are held until they are answered.
TEST_F(HelperProcessTest, RequestsBeyondWhatItHoldsAreRefused) {
    Helper helper;
    Start(LUMIVANE_HELPER_PATH, 0, &helper);
    ASSERT_EQ(helper.hello, 0);
    constexpr size_t kBeyond = 5;
    std::vector<Bytes> messages;
    for (size_t i = 0; i < kMaxRequestsHeld + kBeyond; ++i) {
        messages.push_back(
            Encode(Request(s_silent, Bytes(8, 0x45), 64, 60000), static_cast<uint32_t>(i + 1)));
    }
    for (const Bytes& message : messages) {
        ASSERT_EQ(send(helper.fd, message.data(), message.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(message.size()));
    }
    for (size_t i = 0; i < kBeyond; ++i) {
        const Bytes answer = helper.Read();
        uint32_t tag = 0;
        DWORD status = 0;
        icmp::EchoAnswer read;
        ASSERT_TRUE(AnswerTag(answer.data(), answer.size(), &tag));
        ASSERT_TRUE(ParseAnswer(answer.data(), answer.size(), 8, &status, &read));
        EXPECT_EQ(status, IP_NO_RESOURCES);
        EXPECT_GT(tag, kMaxRequestsHeld) << "a request within the limit was refused";
    }
    const int exit = helper.CloseAndWait();
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "wait status " << exit;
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
