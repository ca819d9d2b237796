// SPDX-License-Identifier: MIT
// What the tests of the run share, in the shared run's tests and in the Qt window's: a scripted
// path through the scripted echo service (tests/fakes), and a gate that holds a run's worker
// inside a probe, as a probe that waits out its time-out does.
//
// Every scripted answer comes from 127.0.0.1, whose name the hosts file gives ("localhost").
#pragma once

#ifndef _WIN32
#include <arpa/inet.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/run/hoprun.h"
#include "tests/fakes/scriptedicmp.h"

inline const IPAddr kLoopback = htonl(INADDR_LOOPBACK);

// Holds the worker inside the echo service at one hop until the test lets it go. Gives up after
// a while, so that a failing test cannot hang.
class CProbeGate {
public:
    // Holds the first probe of hop `ttl` that comes by (and lets go of one held before).
    void HoldAt(int ttl) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nHoldTtl = ttl;
        }
        m_changed.notify_all();
    }
    void Open() { HoldAt(0); }
    // TRUE while a probe is held at the hop that HoldAt named last.
    bool IsWaiting() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nHoldTtl != 0 && m_nWaitingTtl == m_nHoldTtl;
    }
    // In the responder.
    void Pass(int ttl) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (ttl != m_nHoldTtl) {
            return;
        }
        m_nWaitingTtl = ttl;
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_nHoldTtl != ttl; });
        m_nWaitingTtl = 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nHoldTtl = 0;
    int m_nWaitingTtl = 0;
};

inline CProbeGate g_gate;

// The scripted path: hops 1 to `answered` answer every probe from 127.0.0.1, the first in
// kTimes[hop - 1] ms, the last 2 ms later and any between them 1 ms later, so that a hop's
// smallest, mean and largest times are its base time + 0, 1 and 2 whatever the run's number of
// probes (from two on); the destination never answers, and every later hop times out at once.
// The gate sees every probe first.
inline const int kTimes[] = {30, 5, 100, 60, 12};

inline void ScriptPath(int answered) {
    scripted::Reset();
    scripted::SetResponder([answered](const scripted::EchoRequest& request) {
        const int ttl = request.hasOptions ? request.options.Ttl : 0;
        g_gate.Pass(ttl);
        if (ttl < 1 || ttl > answered) {
            return scripted::NoReply(IP_REQ_TIMED_OUT);
        }
        // The probe number within the hop: the calls made so far at this TTL.
        DWORD probe = 0;
        for (const scripted::EchoRequest& earlier : scripted::Requests()) {
            probe += earlier.options.Ttl == ttl ? 1 : 0;
        }
        const DWORD later = probe == 1 ? 0 : probe >= kRunProbesPerHop ? 2 : 1;
        return scripted::Reply(kLoopback, static_cast<DWORD>(kTimes[ttl - 1]) + later,
                               IP_TTL_EXPIRED_TRANSIT);
    });
}

// The cells of the row that hop `hop` of the scripted path becomes, left to right.
inline std::vector<std::string> ScriptedRowCells(int hop) {
    HOPROW row = {};
    row.dwHop = static_cast<DWORD>(hop);
    row.dwMin = static_cast<DWORD>(kTimes[hop - 1]);
    row.dwAvg = row.dwMin + 1;
    row.dwMax = row.dwMin + 2;
    std::snprintf(row.szHostName, sizeof row.szHostName, "localhost");
    std::snprintf(row.szAddress, sizeof row.szAddress, "127.0.0.1");
    std::vector<std::string> cells;
    for (int column = 0; column < kHopColumnCount; ++column) {
        char text[256];
        FormatHopCell(row, column, text, sizeof text);
        cells.push_back(text);
    }
    return cells;
}

// Echo calls of one run through a path with `answered` answering hops: every probe of each of
// them, and one for each other hop up to the run's last, whose first probe is lost.
inline int CallsOfOneRun(int answered) {
    return static_cast<int>(kRunProbesPerHop) * answered +
           (static_cast<int>(kRunMaxHops) - answered);
}
