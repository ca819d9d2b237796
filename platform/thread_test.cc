// SPDX-License-Identifier: MIT
#include "platform/thread.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <atomic>
#include <thread>

namespace {

UINT Double(void* param) {
    return 2 * *static_cast<UINT*>(param);
}

// The thread runs its procedure with the parameter, and joining gives the exit code.
TEST(Thread, JoinGivesTheExitCode) {
    UINT value = 21;
    platform::HTHREAD thread = nullptr;
    ASSERT_TRUE(platform::StartThread(Double, &value, &thread));
    ASSERT_NE(thread, nullptr);
    DWORD exitCode = 0;
    ASSERT_TRUE(platform::JoinThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 42u);
}

struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> done{false};
};

UINT WaitForGate(void* param) {
    Gate* gate = static_cast<Gate*>(param);
    while (!gate->open) {
        std::this_thread::yield();
    }
    gate->done = true;
    return 0;
}

// A detached thread's resources go whichever ends first, the thread or the detach; the leak
// checker of the sanitizer build watches both orders.
TEST(Thread, DetachBeforeAndAfterTheEnd) {
    Gate running;
    platform::HTHREAD thread = nullptr;
    ASSERT_TRUE(platform::StartThread(WaitForGate, &running, &thread));
    ASSERT_TRUE(platform::DetachThread(thread));
    running.open = true;
    while (!running.done) {
        std::this_thread::yield();
    }

    Gate ended;
    ended.open = true;
    ASSERT_TRUE(platform::StartThread(WaitForGate, &ended, &thread));
    while (!ended.done) {
        std::this_thread::yield();
    }
    // Let the thread get past its last statement before it is detached.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(platform::DetachThread(thread));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

#ifndef _WIN32
UINT ReportMask(void* param) {
    sigset_t* mask = static_cast<sigset_t*>(param);
    pthread_sigmask(SIG_BLOCK, nullptr, mask);
    return 0;
}

// A worker never takes the termination signals, but a fault of its own still reaches the
// sanitizers and the default action; the starting thread's own mask is left as it was.
TEST(Thread, WorkerLeavesOutsideSignalsToOthers) {
    sigset_t before, after, worker;
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    sigemptyset(&worker);
    platform::HTHREAD thread = nullptr;
    ASSERT_TRUE(platform::StartThread(ReportMask, &worker, &thread));
    ASSERT_TRUE(platform::JoinThread(thread, nullptr));
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    for (int blocked : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        EXPECT_TRUE(sigismember(&worker, blocked)) << blocked;
    }
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        EXPECT_FALSE(sigismember(&worker, fault)) << fault;
    }
    for (int sig = 1; sig < NSIG; ++sig) {
        EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << sig;
    }
}
#endif

TEST(Thread, NullHandlesAreRefused) {
    SetLastError(0);
    EXPECT_FALSE(platform::JoinThread(nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(platform::DetachThread(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
