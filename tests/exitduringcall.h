// SPDX-License-Identifier: MIT
// Exit during a call into an echo service, for the tests that the echo services stay defined
// at process exit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace exittest {

inline std::atomic<bool> g_workerInCall{false};
inline std::atomic<bool> g_waitForWorkerAtExit{false};

// Waits at exit, when asked to, until the worker has finished (3 s at most).
inline void WaitForWorkerAtExit() {
    for (int i = 0; i < 300 && g_waitForWorkerAtExit && g_workerInCall; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Registered while the test program starts, before any echo service is loaded or used, so that
// it runs after the services' own exit handlers.
inline const bool g_exitHandlerRegistered = std::atexit(WaitForWorkerAtExit) == 0;

// Runs `call` on a worker thread of its own and calls exit(0) 100 ms later. With
// `waitForWorker`, the exit waits until the worker has finished, so that the rest of its call
// runs after the echo service's exit handlers; without it the process ends under the worker.
// For the statement of a death test: it never returns.
[[noreturn]] inline void ExitDuringCall(std::function<void()> call, bool waitForWorker) {
    g_waitForWorkerAtExit = waitForWorker && g_exitHandlerRegistered;
    g_workerInCall = true;
    std::thread([call] {
        call();
        g_workerInCall = false;
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::exit(0);
}

}  // namespace exittest
