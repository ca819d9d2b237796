// SPDX-License-Identifier: MIT
// The rows of whole runs on the test network: the shared run with a fake window, the real
// engine, reporter and table rows, and the real echo service on the path the network and the
// user give (scripts/testnet.sh; see tests/network/strays.h for --helper). Only the hops that
// really answered make rows, at their own hop numbers, with their own addresses, whatever else
// reaches the client during the run; a hop whose probes a destination-unreachable answered is
// the last row, with the address of the node that sent it; and no row or copied text carries a
// control or bidirectional formatting character of a reverse name.
//
// Run inside a test network. The tests of forged messages need root, which reaches into the
// first router's namespace; the others run as any user.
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

// U+FFFD, which stands for each control or bidirectional character of a name, in UTF-8.
#define REPLACED "\xEF\xBF\xBD"

// What a run left: its rows as compared, every row's cells, and the rows as copied.
struct RunResult {
    Rows rows;
    std::vector<std::vector<std::string>> cells;
    std::string copied;
};

class RowsNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_ready = s_network.Load(&s_why);
        s_injecting = s_ready && s_injector.Open(&s_injectorWhy);
        if (s_ready && strays::g_helperPath && !strays::GiveUpNetRaw()) {
            s_why = "could not give up CAP_NET_RAW";
            s_ready = false;
        }
    }

    void SetUp() override { ASSERT_TRUE(s_ready) << s_why; }

    // For the tests that forge messages from the first router.
    static void RequireInjector() { ASSERT_TRUE(s_injecting) << s_injectorWhy; }

    // Runs a trace of `host` to its end; what it left, rows top to bottom (newest first).
    static RunResult RunAll(const std::string& host) {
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
        RunResult result;
        for (int row = 0; row < window.m_table.GetItemCount(); ++row) {
            const std::vector<std::string>& cells = window.m_table.RowCells(row);
            result.rows.push_back(cells.at(0) + " " + cells.at(5));
            result.cells.push_back(cells);
        }
        EXPECT_TRUE(window.CopyRows());
        result.copied = window.m_clipboard;
        return result;
    }

    static Rows Run(const std::string& host) { return RunAll(host).rows; }

    // The rows of a trace of the destination, newest first: one for each hop whose node
    // answers, up to the router with the unreachable route, whose hop is the last row, with its
    // own address.
    static Rows NetworksRows() {
        const size_t last =
            s_network.unreachableRouter != 0 ? s_network.unreachableRouter : s_network.hops.size();
        Rows rows;
        for (size_t hop = last; hop >= 1; --hop) {
            if (s_network.Answers(hop) || hop == s_network.unreachableRouter) {
                rows.push_back(std::to_string(hop) + " " + DottedAddress(s_network.hops[hop - 1]));
            }
        }
        return rows;
    }

    // Checks that a row's three times are numbers in order: every probe of its hop answered.
    static void ExpectTimesInOrder(const std::vector<std::string>& cells) {
        ASSERT_GE(cells.size(), 4u);
        SCOPED_TRACE("the row of hop " + cells[0]);
        for (int cell = 1; cell <= 3; ++cell) {
            ASSERT_FALSE(cells[cell].empty()) << "cell " << cell;
            ASSERT_EQ(cells[cell].find_first_not_of("0123456789"), std::string::npos)
                << "cell " << cell << ": " << cells[cell];
        }
        EXPECT_LE(std::stoul(cells[1]), std::stoul(cells[2]));
        EXPECT_LE(std::stoul(cells[2]), std::stoul(cells[3]));
    }

    static inline TestNetwork s_network;
    static inline strays::Injector s_injector;
    static inline bool s_ready = false;
    static inline bool s_injecting = false;
    static inline std::string s_why;
    static inline std::string s_injectorWhy;
};

// Given source quenches and redirects from the first router that quote each request, and echo
// replies from it that echo each request as the destination would, the rows are the network's:
// none of them is an answer.
TEST_F(RowsNetworkTest, ForgedQuenchesRedirectsAndForeignEchoRepliesChangeNoRow) {
    RequireInjector();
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
// hop, that hop's probes are answered by it: the silent hop is the last row, with the first
// router's address, and no hop after it has a row.
TEST_F(RowsNetworkTest, ForgedUnreachableAtTheSilentHopIsItsLastRow) {
    RequireInjector();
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
    const size_t silent = *s_network.silentHops.begin();
    Rows expected = {std::to_string(silent) + " " + DottedAddress(router)};
    for (size_t hop = silent - 1; hop >= 1; --hop) {
        expected.push_back(std::to_string(hop) + " " + DottedAddress(s_network.hops[hop - 1]));
    }
    const RunResult run = RunAll(DottedAddress(s_network.destination));
    EXPECT_EQ(run.rows, expected);
    if (!run.cells.empty()) {
        ExpectTimesInOrder(run.cells.front());
    }
}

// Given a free address on the client's own link, each probe of hop 1 ends with the client's own
// host-unreachable once its neighbour lookup fails (about 3 s each): the run gives one row, hop
// 1 with the client's own address and its three times, and ends then, long before a probe's
// 30-second time-out.
TEST_F(RowsNetworkTest, FreeAddressOnTheLinkGivesTheClientsOwnRowAndEnds) {
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = RunAll(DottedAddress(s_network.freeAddress));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.rows, Rows{"1 " + DottedAddress(s_network.client)});
    if (!run.cells.empty()) {
        ExpectTimesInOrder(run.cells.front());
    }
    // Three neighbour lookups of hop 1, one after another, and no time-out.
    EXPECT_LT(elapsed, std::chrono::seconds(15))
        << "the run took " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
        << " ms";
}

// Given a router with an unreachable route to the destination, which answers every probe that
// reaches it, its own hop's too, with host-unreachable (a burst of five such answers, then one a
// second), the rows end with that router's hop: its own address and the times of all three
// probes, and no hop after it.
TEST_F(RowsNetworkTest, UnreachableRouteEndsTheRowsWithItsRouter) {
    if (s_network.unreachableRouter == 0) {
        GTEST_SKIP() << "the network has no unreachable route";
    }
    const RunResult run = RunAll(DottedAddress(s_network.destination));
    EXPECT_EQ(run.rows, NetworksRows());
    ASSERT_EQ(run.rows.size(), s_network.unreachableRouter);
    ExpectTimesInOrder(run.cells.front());
}

// Given the network's reverse names (with control-names, router 1's holds an escape, a bell and
// a right-to-left override), every name cell holds the hosts file's name with each such
// character shown as U+FFFD, and neither the cells nor the copied rows hold any of them.
TEST_F(RowsNetworkTest, NamesReachTheRowsWithoutControlCharacters) {
    const RunResult run = RunAll(DottedAddress(s_network.destination));
    ASSERT_EQ(run.rows, NetworksRows());
    const bool hostile = s_network.names[0].find('\x1b') != std::string::npos;
    for (const std::vector<std::string>& cells : run.cells) {
        const size_t hop = std::stoul(cells.at(0));
        std::string expected = s_network.names.at(hop - 1);
        if (hop == 1 && hostile) {
            expected = "r1" REPLACED "[31m" REPLACED REPLACED "der.lumivane.test";
        }
        EXPECT_EQ(cells.at(4), expected) << "hop " << hop;
    }
    for (const char* raw : {"\x1b", "\x07", "\xE2\x80\xAE"}) {
        for (const std::vector<std::string>& cells : run.cells) {
            EXPECT_EQ(cells.at(4).find(raw), std::string::npos) << "hop " << cells.at(0);
        }
        EXPECT_EQ(run.copied.find(raw), std::string::npos) << "in the copied rows";
    }
    if (hostile) {
        EXPECT_NE(run.copied.find("r1" REPLACED "[31m"), std::string::npos) << run.copied;
    }
}

}  // namespace

int main(int argc, char** argv) {
    return strays::RunSuites(argc, argv);
}
