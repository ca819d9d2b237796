// SPDX-License-Identifier: MIT
// A whole trace turned into rows: the engine's tracer, with the scripted echo service that it
// loads from beside this executable, reports through CHopReporter into the in-memory table.
// Every address is a loopback address, and the scripted service sends nothing anywhere.
#ifndef _WIN32
#include <arpa/inet.h>
#endif
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "engine/sequentialtrace.h"
#include "engine/tracer_testing.h"
#include "table/hopreporter.h"
#include "table/memtable.h"
#include "tests/fakes/scriptedicmp.h"

namespace {

using scripted::EchoRequest;
using scripted::NoReply;
using scripted::Reply;

// Names only the first router, as a name service without names for the others would.
class CFirstRouterNamed final : public CHopNameLookup {
public:
    BOOL LookupName(DWORD address, char* name, size_t size) override {
        if (address != inet_addr("127.0.0.11")) {
            name[0] = '\0';
            return FALSE;
        }
        std::strncpy(name, "gateway.test", size);
        return TRUE;
    }
};

// Traces 127.0.0.1 through the scripted service into `window` as a run does, names looked up
// through `lookup`, and forgets the script once the trace's hop threads are done with it.
void TraceAsARunDoes(CMemHopWindow& window, std::shared_ptr<CHopNameLookup> lookup) {
    g_bResolveNames = TRUE;
    CHopReporter reporter(&window, std::move(lookup));
    CHopArray hops;
    EXPECT_TRUE(reporter.Trace("127.0.0.1", hops, 30, 1000, 3));
    reporter.WaitForRows();
    g_bResolveNames = FALSE;
    // Hop threads past the destination may still be finishing their probes.
    WaitForHopThreads();
    scripted::Reset();
}

TEST(HopReporterTraceTest, EveryAnsweredHopOfATraceBecomesARowNewestFirst) {
    // Hop 1 answers every probe, hop 2 only its first, hop 3 never, hop 4 answers, and at hop 5
    // the destination does.
    scripted::Reset();
    scripted::SetResponder([](const EchoRequest& request) {
        const int ttl = request.options.Ttl;
        const int probe = request.probe;
        switch (ttl) {
            case 1:
                return Reply(inet_addr("127.0.0.11"), static_cast<DWORD>(probe),
                             IP_TTL_EXPIRED_TRANSIT);
            case 2:
                return probe == 1 ? Reply(inet_addr("127.0.0.12"), 1, IP_TTL_EXPIRED_TRANSIT)
                                  : NoReply();
            case 3:
                return NoReply();
            case 4:
                return Reply(inet_addr("127.0.0.14"), static_cast<DWORD>(10 * probe),
                             IP_TTL_EXPIRED_TRANSIT);
            default:
                return Reply(inet_addr("127.0.0.1"), 5);
        }
    });
    CMemHopWindow window;
    TraceAsARunDoes(window, std::make_shared<CFirstRouterNamed>());

    const std::vector<std::vector<std::string>> expected = {
        {"5", "5", "5", "5", "", "127.0.0.1"},
        {"4", "10", "20", "30", "", "127.0.0.14"},
        {"1", "1", "2", "3", "gateway.test", "127.0.0.11"},
    };
    ASSERT_EQ(window.m_table.GetItemCount(), static_cast<int>(expected.size()));
    for (int item = 0; item < window.m_table.GetItemCount(); ++item) {
        EXPECT_EQ(window.m_table.RowCells(item), expected[static_cast<size_t>(item)]);
    }
}

// The reverse lookups of the hops behind one still being probed begin before OnHop reaches
// them: with hop 1's first probe held until the lookups of hops 2 to 4 have begun, the trace
// still gives every row in order with its name.
TEST(HopReporterTraceTest, LookupsBeginAsSoonAsAHopsAddressIsKnown) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<DWORD, int> lookups;
    };
    auto shared = std::make_shared<Shared>();
    class CCountingLookup final : public CHopNameLookup {
    public:
        explicit CCountingLookup(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        BOOL LookupName(DWORD address, char* name, size_t size) override {
            {
                std::lock_guard<std::mutex> lock(m_shared->mutex);
                ++m_shared->lookups[address];
                m_shared->changed.notify_all();
            }
            unsigned char octets[4];
            std::memcpy(octets, &address, sizeof octets);
            std::snprintf(name, size, "name-%d", octets[3]);
            return TRUE;
        }

    private:
        std::shared_ptr<Shared> m_shared;
    };
    auto routerAddress = [](int ttl) {
        return inet_addr(("127.0.0." + std::to_string(10 + ttl)).c_str());
    };
    bool begunEarly = false;
    scripted::Reset();
    scripted::SetResponder([&](const EchoRequest& request) {
        const int ttl = request.options.Ttl;
        if (ttl == 1 && request.probe == 1) {
            std::unique_lock<std::mutex> lock(shared->mutex);
            begunEarly = shared->changed.wait_for(lock, std::chrono::seconds(20), [&] {
                return shared->lookups.count(routerAddress(2)) == 1 &&
                       shared->lookups.count(routerAddress(3)) == 1 &&
                       shared->lookups.count(routerAddress(4)) == 1;
            });
        }
        return ttl < 5 ? Reply(routerAddress(ttl), 1, IP_TTL_EXPIRED_TRANSIT)
                       : Reply(request.address, 1);
    });
    CMemHopWindow window;
    TraceAsARunDoes(window, std::make_shared<CCountingLookup>(shared));

    EXPECT_TRUE(begunEarly) << "the lookups behind hop 1 waited for its turn";
    ASSERT_EQ(window.m_table.GetItemCount(), 5);
    for (int item = 0; item < 5; ++item) {
        const std::vector<std::string> cells = window.m_table.RowCells(item);
        EXPECT_EQ(cells[0], std::to_string(5 - item));
        const int hop = 5 - item;
        EXPECT_EQ(cells[4], "name-" + std::to_string(hop == 5 ? 1 : 10 + hop));
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    for (const auto& [address, count] : shared->lookups) {
        EXPECT_EQ(count, 1) << "an address was looked up twice";
    }
}

// --- Short of threads ---------------------------------------------------------------------

// Names every router 127.0.0.1n "router-n", except hop 5's, which has no name.
class CRouterNames final : public CHopNameLookup {
public:
    BOOL LookupName(DWORD address, char* name, size_t size) override {
        unsigned char octets[4];
        std::memcpy(octets, &address, sizeof octets);
        if (octets[3] < 10 || octets[3] == 15) {
            name[0] = '\0';
            return FALSE;
        }
        std::snprintf(name, size, "router-%d", octets[3] - 10);
        return TRUE;
    }
};

// A reporter that records every notification and starts its hop threads and its lookup threads
// as two limits say. A lookup starts from one of its notifications, a hop thread from within the
// engine's wait for a probe, which is how it tells them apart.
class CLimitedReporter final : public CHopReporter {
public:
    CLimitedReporter(CHopWindow* window, const THREADLIMIT& hopThreads,
                     const THREADLIMIT& lookupThreads)
        : CHopReporter(window, std::make_shared<CRouterNames>()),
          m_hopThreads(hopThreads),
          m_lookupThreads(lookupThreads) {}

    BOOL OnProbe(DWORD probeNumber, PROBEINFO* probe) override {
        m_events.push_back("probe " + std::to_string(probeNumber) + ": " +
                           std::to_string(probe->dwAddress) + " " +
                           std::to_string(probe->dwRoundTrip));
        return CHopReporter::OnProbe(probeNumber, probe);
    }
    BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override {
        m_events.push_back("hop " + std::to_string(hopNumber) + ": " +
                           std::to_string(hop->dwStatus) + " " + std::to_string(hop->dwAddress) +
                           " " + std::to_string(hop->dwMin) + "/" + std::to_string(hop->dwAvg) +
                           "/" + std::to_string(hop->dwMax));
        ++m_nInNotification;
        const BOOL result = CHopReporter::OnHop(hopNumber, hop);
        --m_nInNotification;
        return result;
    }
    void OnHopAnswered(DWORD hopNumber, DWORD address) override {
        ++m_nInNotification;
        CHopReporter::OnHopAnswered(hopNumber, address);
        --m_nInNotification;
    }
    BOOL BeginThread(DWORD hopNumber, platform::THREADPROC proc, void* param,
                     platform::HTHREAD* thread) override {
        return (m_nInNotification != 0 ? m_lookupThreads : m_hopThreads)
            .Start(hopNumber, proc, param, thread);
    }

    int Refused() const { return m_hopThreads.Refused() + m_lookupThreads.Refused(); }

    std::vector<std::string> m_events;

private:
    CThreadStarter m_hopThreads;
    CThreadStarter m_lookupThreads;
    int m_nInNotification = 0;
};

// What a trace showed: its result, its notifications and the table's rows.
struct SHOWNTRACE {
    BOOL result;
    std::vector<std::string> events;
    std::vector<std::vector<std::string>> rows;
    bool operator==(const SHOWNTRACE&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SHOWNTRACE& shown) {
    out << "result " << shown.result << "\n";
    for (const std::string& event : shown.events) {
        out << "  " << event << "\n";
    }
    for (const std::vector<std::string>& row : shown.rows) {
        out << " ";
        for (const std::string& cell : row) {
            out << " [" << cell << "]";
        }
        out << "\n";
    }
    return out;
}

// Traces a path of routers at hops 1 to 6, silent at hop 3 and answering only the first probe
// at hop 4, to the destination at hop 7, into a table as a run does: one hop after another
// (`sequential`), or by Trace with its threads limited as the reporter's are.
SHOWNTRACE ShowTrace(CLimitedReporter& reporter, CMemHopWindow& window, bool sequential) {
    scripted::Reset();
    scripted::SetResponder([](const EchoRequest& request) {
        const int ttl = request.options.Ttl;
        if (ttl == 3 || (ttl == 4 && request.probe > 1)) {
            return NoReply();
        }
        const DWORD roundTrip = static_cast<DWORD>(10 * ttl + request.probe);
        return ttl < 7 ? Reply(inet_addr(("127.0.0." + std::to_string(10 + ttl)).c_str()),
                               roundTrip, IP_TTL_EXPIRED_TRANSIT)
                       : Reply(request.address, roundTrip);
    });
    g_bResolveNames = TRUE;
    CHopArray hops;
    SHOWNTRACE shown;
    shown.result = sequential ? SequentialTrace(reporter, "127.0.0.1", hops, 30, 1000, 3)
                              : reporter.Trace("127.0.0.1", hops, 30, 1000, 3);
    reporter.WaitForRows();
    g_bResolveNames = FALSE;
    WaitForHopThreads();
    shown.events = reporter.m_events;
    for (int item = 0; item < window.m_table.GetItemCount(); ++item) {
        shown.rows.push_back(window.m_table.RowCells(item));
    }
    return shown;
}

// A process short of threads sees the trace of one hop after another, rows and names included,
// whichever threads fail to start: the engine probes the hop being reported on the trace's own
// thread when its hop thread cannot start, and the reporter looks a name up there when its
// lookup's thread cannot start.
TEST(HopReporterTraceTest, ShortOfThreadsTheRowsAreThoseOfOneHopAfterAnother) {
    CMemHopWindow sequentialWindow;
    CLimitedReporter sequentialReporter(&sequentialWindow, {}, {});
    const SHOWNTRACE sequential = ShowTrace(sequentialReporter, sequentialWindow, true);
    ASSERT_EQ(sequential.rows.size(), 5u) << sequential;

    struct Case {
        const char* name;
        THREADLIMIT hopThreads;
        THREADLIMIT lookupThreads;
    };
    const Case cases[] = {
        {"every thread starts", {}, {}},
        {"no hop thread starts", {TRUE, {}, 0}, {}},
        {"hop threads start for hops 1, 4 and 6 only", {FALSE, {2, 3, 5, 7, 8, 9, 10}, 0}, {}},
        {"no more than two hop threads at once", {FALSE, {}, 2}, {}},
        {"no lookup thread starts", {}, {TRUE, {}, 0}},
        {"no thread starts at all", {TRUE, {}, 0}, {TRUE, {}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemHopWindow window;
        CLimitedReporter reporter(&window, c.hopThreads, c.lookupThreads);
        EXPECT_EQ(ShowTrace(reporter, window, false), sequential);
        const bool limited = c.hopThreads.bNone || !c.hopThreads.refusedHops.empty() ||
                             c.hopThreads.nMostAtOnce != 0 || c.lookupThreads.bNone;
        if (limited) {
            EXPECT_GT(reporter.Refused(), 0) << "no start was refused: the case shows nothing";
        }
    }
}

}  // namespace
