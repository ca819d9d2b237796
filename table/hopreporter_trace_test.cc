// A whole trace turned into rows: the engine's tracer, with the scripted echo service that it
// loads from beside this executable, reports through CHopReporter into the in-memory table.
// Every address is a loopback address, and the scripted service sends nothing anywhere.
#ifndef _WIN32
#include <arpa/inet.h>
#endif
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    // The engine probes hops side by side, so the responder runs on several threads at once.
    std::mutex mutex;
    std::map<int, int> probesAt;
    scripted::Reset();
    scripted::SetResponder([&mutex, &probesAt](const EchoRequest& request) {
        const int ttl = request.options.Ttl;
        int probe;
        {
            std::lock_guard<std::mutex> lock(mutex);
            probe = ++probesAt[ttl];
        }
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
    std::mutex probes;
    std::map<int, int> probesAt;
    scripted::Reset();
    scripted::SetResponder([&](const EchoRequest& request) {
        const int ttl = request.options.Ttl;
        int probe;
        {
            std::lock_guard<std::mutex> lock(probes);
            probe = ++probesAt[ttl];
        }
        if (ttl == 1 && probe == 1) {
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

}  // namespace
