// SPDX-License-Identifier: MIT
// Tracers and algorithms for the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <set>
#include <thread>
#include <utility>

#include "engine/icmptracer.h"
#include "engine/sequentialtrace.h"
#include "platform/thread.h"

// In the global namespace, beside HOPINFO, so that the standard algorithms and GoogleTest's
// printing find them.
inline bool operator==(const HOPINFO& a, const HOPINFO& b) {
    return a.dwStatus == b.dwStatus && a.dwAddress == b.dwAddress && a.dwMin == b.dwMin &&
           a.dwAvg == b.dwAvg && a.dwMax == b.dwMax;
}

inline std::ostream& operator<<(std::ostream& out, const HOPINFO& hop) {
    return out << "{status " << hop.dwStatus << ", address " << std::hex << hop.dwAddress
               << std::dec << ", " << hop.dwMin << "/" << hop.dwAvg << "/" << hop.dwMax << "}";
}

// Hop threads that a finished trace left waiting go on probing for a moment; what the echo
// service saw is only settled, and the service may only be torn down, once they have ended.
inline void WaitForHopThreads() {
    while (CIcmpTracer::HopThreadsRunning() != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class UnnotifiedTracer : public CIcmpTracer {
public:
    BOOL OnProbe(DWORD, PROBEINFO*) override {
        ADD_FAILURE() << "a trace that cannot start notified a probe";
        return TRUE;
    }
    BOOL OnHop(DWORD, HOPINFO*) override {
        ADD_FAILURE() << "a trace that cannot start notified a hop";
        return TRUE;
    }

    // One trace to the loopback address; FALSE is what every caller expects.
    BOOL TraceLoopback() {
        CHopArray hops;
        const BOOL result = Trace("127.0.0.1", hops, 30, 1000, 3);
        EXPECT_EQ(hops.GetSize(), 0);
        return result;
    }
};

// Which thread starts of a trace fail, as they fail in a process short of threads: the system
// refuses a thread as soon as the user's processes and threads reach their limit (ulimit -u).
struct THREADLIMIT {
    BOOL bNone = FALSE;           // No thread starts.
    std::set<DWORD> refusedHops;  // No thread starts for these hops.
    unsigned nMostAtOnce = 0;     // When not 0, no more of the starter's threads run at once.
};

// A trace's thread starts as a test wants them, for a tracer's BeginThread: the platform's,
// except those that the limit refuses, which fail as a start fails for want of threads. Every
// thread it starts runs `onThread` with its hop first.
// Thread-safety: Start is called on the trace's thread only; the threads it starts share
// nothing with it but a counter.
class CThreadStarter {
public:
    explicit CThreadStarter(THREADLIMIT limit = {}, std::function<void(DWORD)> onThread = {})
        : m_limit(std::move(limit)), m_pShared(std::make_shared<SHARED>()) {
        m_pShared->onThread = std::move(onThread);
    }

    BOOL Start(DWORD hop, platform::THREADPROC proc, void* param, platform::HTHREAD* thread) {
        *thread = nullptr;
        if (m_limit.bNone || m_limit.refusedHops.count(hop) != 0 ||
            (m_limit.nMostAtOnce != 0 && m_pShared->running.load() >= m_limit.nMostAtOnce)) {
            ++m_nRefused;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        auto* start = new (std::nothrow) START{m_pShared, hop, proc, param};
        if (start == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        ++m_pShared->running;
        if (!platform::StartThread(Run, start, thread)) {
            --m_pShared->running;
            delete start;
            return FALSE;
        }
        return TRUE;
    }

    // Starts refused so far.
    int Refused() const { return m_nRefused; }

private:
    struct SHARED {
        std::atomic<unsigned> running{0};
        std::function<void(DWORD)> onThread;
    };
    struct START {
        std::shared_ptr<SHARED> shared;
        DWORD hop;
        platform::THREADPROC proc;
        void* param;
    };

    static UINT Run(void* param) {
        std::unique_ptr<START> start(static_cast<START*>(param));
        if (start->shared->onThread) {
            start->shared->onThread(start->hop);
        }
        const UINT exitCode = start->proc(start->param);
        --start->shared->running;
        return exitCode;
    }

    THREADLIMIT m_limit;
    std::shared_ptr<SHARED> m_pShared;
    int m_nRefused = 0;
};
