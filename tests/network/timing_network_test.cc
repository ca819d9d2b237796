// SPDX-License-Identifier: MIT
// Round trips as the network gives them, whatever the program does meanwhile: an echo request
// whose answer comes 500 ms after it left, sent by a program that is stopped for 3 s as soon
// as the request has gone. The round trip is the kernel's, not the time the program took to
// read the answer.
//
// Run as root inside a test network whose destination answers no echo requests
// (scripts/testnet.sh --variant no-echo): the answer is forged from the first router
// (tests/network/strays.h), with the destination's address, 500 ms after the request was seen
// leaving the client. The program is a child process of the test, which stops and continues
// it; with --helper it sends through the echo helper.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/network/echotest.h"
#include "tests/network/strays.h"

namespace {

using strays::Request;
using strays::Stray;

constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kStopped = std::chrono::seconds(3);

// What the program's one request gave, as it passes it back to the test.
struct Result {
    DWORD replies = 0;
    DWORD lastError = 0;
    DWORD status = 0;
    IPAddr address = 0;
    DWORD roundTripMs = 0;
    long long elapsedMs = 0;
};

class TimingNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_ready = s_network.Load(&s_why) && s_injector.Open(&s_why);
        if (s_ready && strays::g_helperPath && !strays::GiveUpNetRaw()) {
            s_why = "could not give up CAP_NET_RAW";
            s_ready = false;
        }
    }

    void SetUp() override {
        ASSERT_TRUE(s_ready) << s_why;
        ASSERT_TRUE(s_network.noEcho) << "the test needs a destination that answers no echo";
    }

    static inline TestNetwork s_network;
    static inline strays::Injector s_injector;
    static inline bool s_ready = false;
    static inline std::string s_why;
};

// The program: loads the echo service, opens a handle (which on the helper path starts the
// helper), waits for the test's word on `go`, sends one request of `payload` to `destination`
// and writes what it gave to `result`.
[[noreturn]] void Program(int go, int result, IPAddr destination, const Bytes& payload) {
    EchoService service;
    Result r;
    if (service.Load()) {
        HANDLE handle = service.create();
        char word = 0;
        if (handle != INVALID_HANDLE_VALUE && read(go, &word, 1) == 1) {
            std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + payload.size() + 8);
            IP_OPTION_INFORMATION options{};
            options.Ttl = 64;
            const auto start = std::chrono::steady_clock::now();
            r.replies = service.send(handle, destination, const_cast<BYTE*>(payload.data()),
                                     static_cast<WORD>(payload.size()), &options, reply.data(),
                                     static_cast<DWORD>(reply.size()), 10000);
            r.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
            r.lastError = GetLastError();
            ICMP_ECHO_REPLY record;
            std::memcpy(&record, reply.data(), sizeof(record));
            r.status = record.Status;
            r.address = record.Address;
            r.roundTripMs = record.RoundTripTime;
            service.close(handle);
        }
    }
    const bool written = write(result, &r, sizeof(r)) == static_cast<ssize_t>(sizeof(r));
    std::_Exit(written ? 0 : 1);
}

// Given a program stopped for 3 s from the moment its request leaves, while the answer comes
// 500 ms after it, the record shows a round trip of 500 ms (give or take 5), not the 3 s the
// program took to read it.
TEST_F(TimingNetworkTest, StoppedProgramMeasuresTheNetworkNotItself) {
    const IPAddr destination = s_network.destination;
    const Bytes payload = {'d', 'e', 'l', 'a', 'y', 'e', 'd', ' ', 'a', 'n', 's', 'w', 'e', 'r'};
    int go[2];
    int result[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(result, O_CLOEXEC), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        Program(go[0], result[1], destination, payload);
    }
    close(go[0]);
    close(result[1]);

    std::atomic<bool> stopped{false};
    {
        strays::ScopedStrays answering(s_injector, [&](const Request& r, const Request&) {
            if (r.destination != destination || r.payload != payload || stopped) {
                return std::vector<Stray>();
            }
            kill(program, SIGSTOP);
            stopped = true;
            std::this_thread::sleep_for(kDelay);
            return std::vector<Stray>{{destination, strays::EchoReply(r.id, r.seq, r.payload)}};
        });
        ASSERT_EQ(write(go[1], "g", 1), 1);
        for (int i = 0; i < 1000 && !stopped; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(stopped) << "the request never left the client";
        std::this_thread::sleep_for(kStopped);
        kill(program, SIGCONT);
    }
    Result r;
    const ssize_t got = read(result[0], &r, sizeof(r));
    int status = 0;
    waitpid(program, &status, 0);
    close(go[1]);
    close(result[0]);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof(r))) << "the program gave no result";
    ASSERT_EQ(r.replies, 1u) << "last error " << r.lastError;
    EXPECT_EQ(r.status, IP_SUCCESS);
    EXPECT_EQ(DottedAddress(r.address), DottedAddress(destination));
    EXPECT_GE(r.elapsedMs, 3000) << "the program was not stopped past the answer";
    EXPECT_NEAR(static_cast<double>(r.roundTripMs), 500.0, 5.0);
    RecordProperty("round_trip_ms", std::to_string(r.roundTripMs));
}

}  // namespace

int main(int argc, char** argv) {
    return strays::RunSuites(argc, argv);
}
