// A whole trace turned into rows: the engine's tracer, with the scripted echo service that it
// loads from beside this executable, reports through CHopReporter into the in-memory table.
// Every address is a loopback address, and the scripted service sends nothing anywhere.
#ifndef _WIN32
#include <arpa/inet.h>
#endif
#include <gtest/gtest.h>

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
    g_bResolveNames = TRUE;
    CMemHopWindow window;
    CHopReporter reporter(&window, std::make_shared<CFirstRouterNamed>());
    CHopArray hops;

    EXPECT_TRUE(reporter.Trace("127.0.0.1", hops, 30, 1000, 3));
    reporter.WaitForRows();
    g_bResolveNames = FALSE;
    // Hop threads past the destination may still be finishing their probes.
    WaitForHopThreads();
    scripted::Reset();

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

}  // namespace
