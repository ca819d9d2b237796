// SPDX-License-Identifier: MIT
// A whole trace turned into rows: the engine's tracer, with the scripted echo service that it
// loads from beside this executable, reports through CHopReporter into the in-memory table.
// Every address is a loopback address, and the scripted service sends nothing anywhere.
#ifndef _WIN32
#include <arpa/inet.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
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

// A reporter that records every notification and starts its hop threads as a limit says.
class CLimitedReporter final : public CHopReporter {
public:
    CLimitedReporter(CHopWindow* window, const THREADLIMIT& hopThreads)
        : CHopReporter(window, std::make_shared<CRouterNames>()), m_hopThreads(hopThreads) {}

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
        return CHopReporter::OnHop(hopNumber, hop);
    }
    BOOL BeginThread(DWORD hopNumber, platform::THREADPROC proc, void* param,
                     platform::HTHREAD* thread) override {
        return m_hopThreads.Start(hopNumber, proc, param, thread);
    }

    int Refused() const { return m_hopThreads.Refused(); }

    std::vector<std::string> m_events;

private:
    CThreadStarter m_hopThreads;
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
// thread when its hop thread cannot start, and looks its name up there too.
TEST(HopReporterTraceTest, ShortOfThreadsTheRowsAreThoseOfOneHopAfterAnother) {
    CMemHopWindow sequentialWindow;
    CLimitedReporter sequentialReporter(&sequentialWindow, {});
    const SHOWNTRACE sequential = ShowTrace(sequentialReporter, sequentialWindow, true);
    ASSERT_EQ(sequential.rows.size(), 5u) << sequential;

    struct Case {
        const char* name;
        THREADLIMIT hopThreads;
    };
    const Case cases[] = {
        {"every thread starts", {}},
        {"no hop thread starts", {TRUE, {}, 0}},
        {"hop threads start for hops 1, 4 and 6 only", {FALSE, {2, 3, 5, 7, 8, 9, 10}, 0}},
        {"no more than two hop threads at once", {FALSE, {}, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemHopWindow window;
        CLimitedReporter reporter(&window, c.hopThreads);
        EXPECT_EQ(ShowTrace(reporter, window, false), sequential);
        const bool limited = c.hopThreads.bNone || !c.hopThreads.refusedHops.empty() ||
                             c.hopThreads.nMostAtOnce != 0;
        if (limited) {
            EXPECT_GT(reporter.Refused(), 0) << "no start was refused: the case shows nothing";
        }
    }
}

// --- Lookups beside the probes ----------------------------------------------------------------

// A window that a test's thread reads while a trace on another thread adds rows, and that closes
// when the test says.
class CSharedWindow final : public CHopWindow {
public:
    void AddRow(HOPROW row) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.push_back(row);
    }
    BOOL IsOpen() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bOpen;
    }
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = FALSE;
    }
    std::vector<HOPROW> Rows() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows;
    }

private:
    std::mutex m_mutex;
    std::vector<HOPROW> m_rows;
    BOOL m_bOpen = TRUE;
};

// A name service whose every answer the test lets out when it chooses: the lookup of x.x.x.n
// waits until n is released, then names it "hop-n" unless n is listed as nameless.
class CGatedLookup final : public CHopNameLookup {
public:
    BOOL LookupName(DWORD address, char* name, size_t size) override {
        unsigned char octets[4];
        std::memcpy(octets, &address, sizeof octets);
        const int n = octets[3];
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_nStarted;
        m_nMostAtOnce = std::max(m_nMostAtOnce, m_nStarted - m_nEnded);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released[n]; });
        ++m_nEnded;
        m_changed.notify_all();
        if (m_nameless[n]) {
            name[0] = '\0';
            return FALSE;
        }
        std::snprintf(name, size, "hop-%d", n);
        return TRUE;
    }

    void Release(int n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released[n] = true;
        m_changed.notify_all();
    }
    void MakeNameless(int n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nameless[n] = true;
    }
    // Waits until `count` lookups have begun; how many were waiting at once at most.
    int WaitForStarted(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_nStarted >= count; });
        return m_nMostAtOnce;
    }
    void WaitForEnded(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_nEnded >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, bool> m_released;
    std::map<int, bool> m_nameless;
    int m_nStarted = 0;
    int m_nEnded = 0;
    int m_nMostAtOnce = 0;
};

std::vector<DWORD> HopNumbers(const std::vector<HOPROW>& rows) {
    std::vector<DWORD> numbers;
    for (const HOPROW& row : rows) {
        numbers.push_back(row.dwHop);
    }
    return numbers;
}

// Routers 10.0.0.n answer at hops 1 to 4, hop 4's last probe goes unanswered, and the
// destination 127.0.0.5 answers at hop 5.
void ScriptFiveHops() {
    scripted::Reset();
    scripted::SetResponder([](const EchoRequest& request) {
        const int ttl = request.options.Ttl;
        if (ttl == 4 && request.probe == 3) {
            return NoReply();
        }
        return ttl < 5 ? Reply(inet_addr(("10.0.0." + std::to_string(ttl)).c_str()), 1,
                               IP_TTL_EXPIRED_TRANSIT)
                       : Reply(request.address, 1);
    });
}

// Every answered hop's lookup runs at the same time as the others', so a name server that never
// answers costs one time-out for the whole trace. Rows still arrive whole and in hop order, each
// once its own lookup is done, with the name where there is one.
TEST(HopReporterTraceTest, LookupsRunSideBySideAndRowsKeepTheirOrder) {
    ScriptFiveHops();
    CSharedWindow window;
    auto lookup = std::make_shared<CGatedLookup>();
    lookup->MakeNameless(3);
    g_bResolveNames = TRUE;
    CHopReporter reporter(&window, lookup);
    CHopArray hops;
    BOOL traced = FALSE;
    std::thread trace([&] { traced = reporter.Trace("127.0.0.5", hops, 30, 1000, 3); });
    EXPECT_EQ(lookup->WaitForStarted(4), 4) << "the four lookups did not wait side by side";

    // Later lookups finishing first hold their rows back.
    lookup->Release(5);
    lookup->Release(3);
    lookup->Release(2);
    lookup->WaitForEnded(3);
    EXPECT_TRUE(window.Rows().empty());

    lookup->Release(1);
    trace.join();
    g_bResolveNames = FALSE;
    WaitForHopThreads();
    EXPECT_TRUE(traced);
    const std::vector<HOPROW> all = window.Rows();
    ASSERT_EQ(HopNumbers(all), (std::vector<DWORD>{1, 2, 3, 5}));
    EXPECT_STREQ(all[0].szHostName, "hop-1");
    EXPECT_STREQ(all[1].szHostName, "hop-2");
    EXPECT_STREQ(all[2].szHostName, "");
    EXPECT_STREQ(all[3].szHostName, "hop-5");
    EXPECT_STREQ(all[3].szAddress, "127.0.0.5");
}

// A trace whose window closes while lookups are pending ends at its next notification, and the
// lookups left behind end by themselves: they add no row and touch nothing of the reporter or the
// window, although a row that was ready before still arrived.
TEST(HopReporterTraceTest, LookupsEndingAfterTheReporterAddNoRow) {
    ScriptFiveHops();
    CSharedWindow window;
    auto lookup = std::make_shared<CGatedLookup>();
    g_bResolveNames = TRUE;
    {
        CHopReporter reporter(&window, lookup);
        CHopArray hops;
        BOOL traced = TRUE;
        DWORD error = 0;
        std::thread trace([&] {
            traced = reporter.Trace("127.0.0.5", hops, 30, 1000, 3);
            error = GetLastError();
        });
        lookup->WaitForStarted(3);
        lookup->Release(1);
        while (window.Rows().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        window.Close();
        lookup->Release(2);
        trace.join();
        EXPECT_FALSE(traced);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_CANCELLED));
    }
    g_bResolveNames = FALSE;
    lookup->Release(3);
    lookup->Release(5);
    WaitForHopThreads();
    EXPECT_EQ(HopNumbers(window.Rows()), (std::vector<DWORD>{1}));
}

// A name service that finds no descriptor, as the resolver does in a process short of them,
// while any echo handle of the trace is open; otherwise it names 127.0.0.1n "router-n". It
// counts how many of its lookups ran at once.
class CShortOfDescriptorsLookup final : public CHopNameLookup {
public:
    BOOL LookupName(DWORD address, char* name, size_t size) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nMostAtOnce = std::max(m_nMostAtOnce, ++m_nAtOnce);
        }
        unsigned char octets[4];
        std::memcpy(octets, &address, sizeof octets);
        const bool none = scripted::OpenHandles() > 0;
        if (!none) {
            std::snprintf(name, size, "router-%d", octets[3] - 10);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_nAtOnce;
        if (none) {
            SetLastError(WSATRY_AGAIN);
            return FALSE;
        }
        return TRUE;
    }
    int MostAtOnce() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nMostAtOnce;
    }

private:
    std::mutex m_mutex;
    int m_nAtOnce = 0;
    int m_nMostAtOnce = 0;
};

// A trace short of echo handles is short of descriptors: from then on its lookups wait until
// none of its probes holds a handle, one after another, as a trace of one hop at a time makes
// them, so that every row gets the name it gets there.
TEST(HopReporterTraceTest, ShortOfHandlesLookupsWaitForTheProbes) {
    scripted::Reset();
    scripted::SetResponder([](const EchoRequest& request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int ttl = request.options.Ttl;
        return ttl < 6 ? Reply(inet_addr(("127.0.0." + std::to_string(10 + ttl)).c_str()), 1,
                               IP_TTL_EXPIRED_TRANSIT)
                       : Reply(request.address, 1);
    });
    scripted::LimitOpenHandles(1, ERROR_NOT_ENOUGH_MEMORY);
    CMemHopWindow window;
    auto lookup = std::make_shared<CShortOfDescriptorsLookup>();
    g_bResolveNames = TRUE;
    {
        CHopReporter reporter(&window, lookup);
        CHopArray hops;
        EXPECT_TRUE(reporter.Trace("127.0.0.16", hops, 30, 1000, 3));
    }
    g_bResolveNames = FALSE;
    WaitForHopThreads();
    EXPECT_GT(scripted::RefusedHandles(), 0) << "no handle was refused: the test shows nothing";
    scripted::Reset();
    ASSERT_EQ(window.m_table.GetItemCount(), 6);
    for (int item = 0; item < 6; ++item) {
        const int hop = 6 - item;
        EXPECT_EQ(window.m_table.RowCells(item)[4], "router-" + std::to_string(hop))
            << "hop " << hop;
    }
    EXPECT_EQ(lookup->MostAtOnce(), 1) << "the lookups did not run one after another";
}

}  // namespace
