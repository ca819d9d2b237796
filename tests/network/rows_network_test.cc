// SPDX-License-Identifier: MIT
// The rows of whole runs on the test network: the shared run with a fake window, the real
// engine, reporter and table rows, and the real echo service on the path the network and the
// user give (scripts/testnet.sh; see tests/network/strays.h for --helper). Only the hops that
// really answered make rows, at their own hop numbers, with their own addresses, whatever else
// reaches the client during the run.
//
// Run as root inside a test network: root reaches into the first router's namespace for the
// forged messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/run/fakewindow.h"
#include "engine/icmptracer.h"
#include "icmp/packet.h"
#include "tests/network/strays.h"
#include "tests/network/testnet.h"

namespace {

using strays::ErrorQuoting;
using strays::Request;
using strays::Stray;

// A row as the test compares it: its hop number and its address.
using Rows = std::vector<std::string>;

class RowsNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_ready = s_network.Load(&s_why) && s_injector.Open(&s_why);
        if (s_ready && strays::g_helperPath && !strays::GiveUpNetRaw()) {
            s_why = "could not give up CAP_NET_RAW";
            s_ready = false;
        }
    }

    void SetUp() override { ASSERT_TRUE(s_ready) << s_why; }

    // Runs a trace of `host` to its end, and the rows it left, top to bottom (newest first).
    static Rows Run(const std::string& host) {
        CFakeWindow window;
        window.m_host = host;
        window.OnStart();
        // A silent hop costs one probe's whole time-out of 30 seconds.
        EXPECT_TRUE(window.Queue().PumpUntil(
            [&] {
                return window.IsIdle() && window.GetCurrentRun()->HasWorkerEnded() &&
                       CIcmpTracer::HopThreadsRunning() == 0;
            },
            std::chrono::seconds(100)))
            << "the run did not end";
        Rows rows;
        for (int row = 0; row < window.m_table.GetItemCount(); ++row) {
            const std::vector<std::string>& cells = window.m_table.RowCells(row);
            rows.push_back(cells.at(0) + " " + cells.at(5));
        }
        return rows;
    }

    // The rows of a trace of the destination: one for each hop whose node answers, newest
    // first. A router with an unreachable route answers its own hop with that, which ends the
    // trace there.
    static Rows NetworksRows() {
        Rows rows;
        for (size_t hop = s_network.hops.size(); hop >= 1; --hop) {
            if (s_network.Answers(hop) &&
                (!s_network.MeetsUnreachableRoute(hop) || hop == s_network.unreachableRouter)) {
                rows.push_back(std::to_string(hop) + " " + DottedAddress(s_network.hops[hop - 1]));
            }
        }
        return rows;
    }

    static inline TestNetwork s_network;
    static inline strays::Injector s_injector;
    static inline bool s_ready = false;
    static inline std::string s_why;
};

// Given source quenches and redirects from the first router that quote each request, and echo
// replies from it that echo each request as the destination would, the rows are the network's:
// none of them is an answer.
TEST_F(RowsNetworkTest, ForgedQuenchesRedirectsAndForeignEchoRepliesChangeNoRow) {
    const IPAddr router = s_network.hops[0];
    strays::ScopedStrays injecting(s_injector, [&](const Request& r, const Request&) {
        std::vector<Stray> messages = {
            {router, ErrorQuoting(icmp::kSourceQuench, 0, r.packet)},
            {router, strays::EchoReply(r.id, r.seq, r.payload)},
        };
        for (BYTE code = 0; code <= 3; ++code) {
            // To the router that sends them, which changes no route of the client's.
            messages.push_back(
                {router, ErrorQuoting(icmp::kRedirect, code, r.packet, 0, true, router)});
        }
        return messages;
    });
    EXPECT_EQ(Run(DottedAddress(s_network.destination)), NetworksRows());
}

// Given a destination-unreachable from the first router that quotes each probe of the silent
// hop, that hop's row shows the first router, which said the destination cannot be reached past
// it, and the trace ends there, as it would end on a real unreachable.
TEST_F(RowsNetworkTest, ForgedUnreachableAtTheSilentHopEndsTheTraceThere) {
    ASSERT_FALSE(s_network.silentHops.empty()) << "the test needs a network with a silent hop";
    const IPAddr router = s_network.hops[0];
    strays::ScopedStrays injecting(s_injector, [&](const Request& r, const Request&) {
        if (s_network.Answers(std::min<size_t>(r.ttl, s_network.hops.size()))) {
            return std::vector<Stray>();
        }
        return std::vector<Stray>{
            {router, ErrorQuoting(icmp::kDestinationUnreachable, 1, r.packet)},
            {router, ErrorQuoting(icmp::kDestinationUnreachable, 3, r.packet)},
        };
    });
    const size_t silent =
        *std::min_element(s_network.silentHops.begin(), s_network.silentHops.end());
    Rows expected = {std::to_string(silent) + " " + DottedAddress(router)};
    for (size_t hop = silent - 1; hop >= 1; --hop) {
        expected.push_back(std::to_string(hop) + " " + DottedAddress(s_network.hops[hop - 1]));
    }
    EXPECT_EQ(Run(DottedAddress(s_network.destination)), expected);
}

// Given a free address on the client's own link, every probe ends with the client's own
// host-unreachable once its neighbour lookup fails (about 3 s, for all the hops probed side by
// side at once): hop 1's row shows the client's own address, and the run ends idle there, long
// before any probe's 30-second time-out.
TEST_F(RowsNetworkTest, FreeAddressOnTheLinkEndsAtHopOneWithTheNeighbourLookups) {
    const auto start = std::chrono::steady_clock::now();
    const Rows rows = Run(DottedAddress(s_network.freeAddress));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(rows, Rows({"1 " + TestNetwork::Get("LUMIVANE_TESTNET_CLIENT")}));
    EXPECT_LT(elapsed, std::chrono::seconds(30))
        << "a probe waited out its time-out: the run took "
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
}

// Given a router with an unreachable route to the destination, which answers every probe that
// reaches it, its own hop's too, with host-unreachable through its limit (a burst of five, then
// one a second), the hops before it make rows, and so does its own hop, with its address: the
// trace ends there.
TEST_F(RowsNetworkTest, UnreachableRouteEndsTheRowsAtItsOwnHop) {
    if (s_network.unreachableRouter == 0) {
        GTEST_SKIP() << "the network has no unreachable route";
    }
    const Rows rows = Run(DottedAddress(s_network.destination));
    EXPECT_EQ(rows, NetworksRows());
    EXPECT_EQ(rows.size(), s_network.unreachableRouter);
}

}  // namespace

int main(int argc, char** argv) {
    return strays::RunSuites(argc, argv);
}
