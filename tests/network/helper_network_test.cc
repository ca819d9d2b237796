// SPDX-License-Identifier: MIT
// Which way the echo service sends, seen from outside: whether it starts an echo helper, and
// what the program's process and the helper hold. Run inside a test network (scripts/testnet.sh),
// as nobody through tests/network/as-user.sh --helper, so that a helper with its file
// capability lies beside the echo service, or as root. The expectations follow from the
// network and the user: the helper serves exactly where datagram sockets are refused and the
// process is not root, and then one helper serves every handle.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/library.h"
#include "tests/exitduringcall.h"
#include "tests/network/children.h"
#include "tests/network/echotest.h"
#include "tests/procstatus.h"

namespace {

// The kernel keeps the first 15 bytes of a program's name.
const std::string kHelperName = std::string("lumivane-icmp-helper").substr(0, 15);

bool HelperExpected(const TestNetwork& network) {
    return !network.pingRangeOpen && geteuid() != 0;
}

// The first hop (from 1) whose router sends no time-exceeded; 0 for none.
BYTE SilentTtl(const TestNetwork& network) {
    return network.silentHops.empty() ? 0 : static_cast<BYTE>(*network.silentHops.begin());
}

// Waits up to five seconds for process `pid` to be gone (or to be no helper any more);
// TRUE when it went.
bool EndsSoon(const std::string& pid) {
    for (int i = 0; i < 500; ++i) {
        if (ProcStatusField(pid, "Name") != kHelperName) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class HelperNetworkTest : public EchoServiceTest {
protected:
    // One probe to the destination on `handle`; TRUE when the destination answered.
    static bool ProbeDestination(HANDLE handle) {
        Outcome o = EchoOn(handle, s_network.destination, 64, 5000, Bytes(32, 0x45));
        return o.replies == 1 && o.record.Status == IP_SUCCESS &&
               o.record.Address == s_network.destination;
    }

    // Checks that `pid` is an echo helper that runs as this process's user and holds nothing.
    static void ExpectUnprivilegedHelper(const std::string& pid) {
        EXPECT_EQ(ProcStatusField(pid, "Name"), kHelperName);
        EXPECT_EQ(ProcStatusField(pid, "Uid"), ProcStatusField("self", "Uid"));
        EXPECT_EQ(ProcStatusField(pid, "CapEff"), "0000000000000000");
        EXPECT_EQ(ProcStatusField(pid, "CapPrm"), "0000000000000000");
        EXPECT_EQ(ProcStatusField(pid, "NoNewPrivs"), "1");
    }
};

// The program's process holds no capability, whichever way it sends, unless it runs as root.
TEST_F(HelperNetworkTest, ProgramHoldsNoCapability) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "runs as root";
    }
    HANDLE handle = s_service.create();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
    EXPECT_TRUE(ProbeDestination(handle));
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        EXPECT_EQ(ProcStatusField("self", set), "0000000000000000") << set;
    }
    EXPECT_TRUE(s_service.close(handle));
}

// Given handles open at once and probing from threads of their own, where the helper is
// expected exactly one helper serves them all, holding no capability and running as the
// program's user, and it stays for the handles opened after those have closed; elsewhere not
// one helper starts.
TEST_F(HelperNetworkTest, OneHelperServesEveryHandle) {
    constexpr int kHandles = 3;
    constexpr int kProbes = 10;
    std::vector<HANDLE> handles;
    for (int i = 0; i < kHandles; ++i) {
        handles.push_back(s_service.create());
        ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE) << "last error " << GetLastError();
    }
    std::atomic<int> unanswered{0};
    std::vector<std::thread> threads;
    for (HANDLE handle : handles) {
        threads.emplace_back([&unanswered, handle] {
            for (int probe = 0; probe < kProbes; ++probe) {
                unanswered += ProbeDestination(handle) ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(unanswered.load(), 0);
    const std::vector<std::string> children = Children();
    if (!HelperExpected(s_network)) {
        EXPECT_TRUE(children.empty()) << children.size() << " children, the first "
                                      << ProcStatusField(children.front(), "Name");
        for (HANDLE handle : handles) {
            EXPECT_TRUE(s_service.close(handle));
        }
        return;
    }
    ASSERT_EQ(children.size(), 1u);
    ExpectUnprivilegedHelper(children.front());
    for (HANDLE handle : handles) {
        EXPECT_TRUE(s_service.close(handle));
    }
    HANDLE later = s_service.create();
    ASSERT_NE(later, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
    EXPECT_TRUE(ProbeDestination(later));
    EXPECT_EQ(Children(), children) << "a later handle started a helper of its own";
    EXPECT_TRUE(s_service.close(later));
}

// Given a helper that is killed while it holds a request that would wait 20 s, that request
// fails at once with no answer, and so does a later request on the same handle; a handle
// opened afterwards starts a new helper, which answers, and the killed one is reaped once its
// last handle has closed.
TEST_F(HelperNetworkTest, HelperThatGoesFailsWhatItHeldAndTheNextHandleStartsAnother) {
    if (!HelperExpected(s_network)) {
        GTEST_SKIP() << "no helper serves here";
    }
    const BYTE silent = SilentTtl(s_network);
    ASSERT_NE(silent, 0) << "the test needs a network with a silent hop";
    HANDLE held = s_service.create();
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
    std::vector<std::string> children = Children();
    ASSERT_EQ(children.size(), 1u);
    const std::string killed = children.front();

    Outcome outcome;
    std::thread waiting(
        [&] { outcome = EchoOn(held, s_network.destination, silent, 20000, Bytes(32, 0x45)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(std::stoi(killed), SIGKILL), 0);
    waiting.join();
    EXPECT_EQ(outcome.replies, 0u);
    EXPECT_NE(outcome.lastError, 0u);
    EXPECT_LT(outcome.elapsedMs, 20000) << "the request waited out its time-out";
    EXPECT_EQ(EchoOn(held, s_network.destination, 64, 5000, Bytes(32, 0x45)).replies, 0u)
        << "a handle of the killed helper still answered";

    HANDLE next = s_service.create();
    ASSERT_NE(next, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
    EXPECT_TRUE(ProbeDestination(next));
    EXPECT_TRUE(s_service.close(held));
    children = Children();
    ASSERT_EQ(children.size(), 1u) << "the killed helper was not reaped";
    EXPECT_NE(children.front(), killed);
    ExpectUnprivilegedHelper(children.front());
    EXPECT_TRUE(s_service.close(next));
}

// The network's description alone, without the echo service loaded: these tests load it in a
// process of their own.
class HelperLifeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(m_network.Load(&why)) << why;
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }

    TestNetwork m_network;
};

// Given the echo service loaded in a process of its own, a probe through it and every handle
// closed, unloading the service leaves no child behind: the helper has ended and been reaped.
TEST_F(HelperLifeTest, NoHelperIsLeftOnceTheServiceIsUnloaded) {
    const IPAddr destination = m_network.destination;
    EXPECT_EXIT(
        {
            platform::HLIBRARY library = platform::LoadSharedLibrary("ICMP.DLL");
            EchoService service;
            if (library == nullptr || !service.Load()) {
                std::_Exit(2);
            }
            HANDLE handle = service.create();
            BYTE data[32] = {};
            std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + 40);
            IP_OPTION_INFORMATION options{};
            options.Ttl = 64;
            const DWORD replies =
                service.send(handle, destination, data, sizeof(data), &options, reply.data(),
                             static_cast<DWORD>(reply.size()), 5000);
            service.close(handle);
            // The service's own reference, and the one that EchoService took.
            platform::FreeSharedLibrary(library);
            platform::FreeSharedLibrary(library);
            std::_Exit(replies != 1 ? 3 : Children().empty() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// Given a program that exits while a request through its helper waits for a silent hop, the
// helper ends with it, although nobody closed or unloaded anything.
TEST_F(HelperLifeTest, HelperEndsWithAProgramThatExitsDuringAProbe) {
    if (!HelperExpected(m_network)) {
        GTEST_SKIP() << "no helper serves here";
    }
    const BYTE silent = SilentTtl(m_network);
    ASSERT_NE(silent, 0) << "the test needs a network with a silent hop";
    ASSERT_TRUE(exittest::g_exitHandlerRegistered);
    // The program is this test's death-test child, which runs the test again from its start:
    // it finds the file that the test made before through the environment it inherits.
    const char* const kPidFileVariable = "LUMIVANE_TEST_HELPER_PID_FILE";
    if (std::getenv(kPidFileVariable) == nullptr) {
        char pattern[] = "/tmp/lumivane-helper-pid-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        setenv(kPidFileVariable, pattern, 1);
    }
    const std::string pidFile = std::getenv(kPidFileVariable);
    const IPAddr destination = m_network.destination;
    EXPECT_EXIT(
        {
            static EchoService service;
            if (!service.Load()) {
                std::_Exit(2);
            }
            HANDLE first = service.create();
            const std::vector<std::string> children = Children();
            std::ofstream(pidFile) << (children.size() == 1 ? children.front() : "");
            exittest::ExitDuringCall(
                [first, destination, silent] {
                    BYTE data[32] = {};
                    std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + 40);
                    IP_OPTION_INFORMATION options{};
                    options.Ttl = silent;
                    service.send(first, destination, data, sizeof(data), &options, reply.data(),
                                 static_cast<DWORD>(reply.size()), 20000);
                },
                false);
        },
        ::testing::ExitedWithCode(0), "");
    std::string pid;
    std::ifstream(pidFile) >> pid;
    std::remove(pidFile.c_str());
    unsetenv(kPidFileVariable);
    ASSERT_FALSE(pid.empty()) << "the program had no helper";
    EXPECT_TRUE(EndsSoon(pid)) << "the helper " << pid << " outlived its program";
}

}  // namespace
