// SPDX-License-Identifier: MIT
// The scripted echo service at process exit: a worker still inside a call when the process
// calls exit() must find a state that works, and nothing may leak.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/exitduringcall.h"
#include "tests/fakes/scriptedicmp.h"

namespace {

// Given a worker inside a 300 ms call when the process calls exit() at 100 ms, the process
// exits cleanly (any sanitizer report, a leak among them, would change its exit code): both
// when it ends with the worker still inside the call, and when it waits at exit until the
// worker has returned and closed its handle.
TEST(ScriptedServiceExitTest, ExitDuringACallIsClean) {
    ASSERT_TRUE(exittest::g_exitHandlerRegistered);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool waitForWorker : {false, true}) {
        SCOPED_TRACE(waitForWorker ? "waiting for the worker at exit" : "exit under the worker");
        EXPECT_EXIT(
            {
                scripted::SetResponder([](const scripted::EchoRequest&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    return scripted::Reply(0x0100007F, 300);
                });
                exittest::ExitDuringCall(
                    [] {
                        BYTE data[32] = {};
                        std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + 40);
                        HANDLE handle = IcmpCreateFile();
                        IcmpSendEcho(handle, 0x0100007F, data, sizeof(data), nullptr, reply.data(),
                                     static_cast<DWORD>(reply.size()), 300);
                        IcmpCloseHandle(handle);
                    },
                    waitForWorker);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
