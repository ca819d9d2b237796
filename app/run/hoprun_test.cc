// SPDX-License-Identifier: MIT
// The shared run without any toolkit: a fake window (fakewindow.h) whose thread is the test's,
// and the real engine tracing through the scripted echo service (run_testing.h).
//
// Every test waits until the workers it started have ended before it ends. The run's workers
// set g_bResolveNames without a lock, by design, as no two runs overlap; a worker left over from
// one test would write it at the same time as the next test's worker.
#include "app/run/hoprun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/run/fakewindow.h"
#include "app/run/run_testing.h"
#include "engine/tracer_testing.h"
#include "platform/sockets.h"

namespace {

using Cells = std::vector<std::string>;

class HopRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_gate.Open();
        ScriptPath(3);
    }
    void TearDown() override { g_gate.Open(); }

    // The hop numbers of the table's rows, top to bottom.
    static Cells HopColumn(CFakeWindow& window) { return window.m_table.ColumnCells(0); }

    // Starts a run whose first probe of hop `ttl` the gate holds, and carries out the worker's
    // requests until it is held.
    static bool StartHeldRun(CFakeWindow& window, int ttl) {
        g_gate.HoldAt(ttl);
        window.OnStart();
        return window.PumpUntil([] { return g_gate.IsWaiting(); });
    }
};

// Busy: the Close item greyed, then the host field, Start and Close disabled, in that order;
// idle again in the same order once the trace has ended.
TEST_F(HopRunTest, BusyStateSwitchesInOrderAndEndsIdle) {
    CFakeWindow window;
    ASSERT_TRUE(StartHeldRun(window, 2));
    EXPECT_EQ(window.m_changes, Cells({"close item off", "1001 off", "1000 off", "2 off"}));
    EXPECT_TRUE(window.IsBusy());

    window.m_changes.clear();
    g_gate.Open();
    ASSERT_TRUE(window.PumpUntilRunEnded());
    EXPECT_EQ(window.m_changes, Cells({"close item on", "1001 on", "1000 on", "2 on"}));
    EXPECT_EQ(scripted::OpenHandles(), 0);
}

// Each answered hop becomes one whole row at the top while the run goes on: with the last
// answering hop held, the rows before it are there, newest first, and its own comes on top once
// it is answered.
TEST_F(HopRunTest, RowsArriveOneByOneAtTheTop) {
    CFakeWindow window;
    ASSERT_TRUE(StartHeldRun(window, 3));
    ASSERT_TRUE(window.PumpUntil([&] { return window.m_table.GetItemCount() == 2; }));
    for (int hop = 1; hop <= 2; ++hop) {
        EXPECT_EQ(window.m_table.RowCells(2 - hop), ScriptedRowCells(hop)) << "hop " << hop;
    }
    EXPECT_TRUE(window.IsBusy());
    g_gate.Open();
    ASSERT_TRUE(window.PumpUntilRunEnded());
    EXPECT_EQ(HopColumn(window), Cells({"3", "2", "1"}));
    EXPECT_EQ(window.m_table.RowCells(0)[2], std::to_string(kTimes[2] + 1));
}

// The run traces the host text with its fixed parameters, kRunMaxHops, kRunProbesPerHop and
// kRunTimeoutMs: 30 hops, three probes a hop and 30 seconds a probe, which the echo service sees
// in its calls, without a test that waits out a time-out. This test alone holds the constants to
// those values; every other test takes its counts from the constants.
TEST_F(HopRunTest, TracesTheHostWithTheRunsFixedParameters) {
    CFakeWindow window;
    window.OnStart();
    ASSERT_TRUE(window.PumpUntilRunEnded());

    const std::vector<scripted::EchoRequest> requests = scripted::Requests();
    ASSERT_EQ(static_cast<int>(requests.size()), CallsOfOneRun(3));
    std::vector<int> probesAt(32, 0);
    for (const scripted::EchoRequest& request : requests) {
        EXPECT_EQ(request.address, inet_addr("127.0.0.2"));
        EXPECT_EQ(request.timeoutMs, 30000u);
        ASSERT_TRUE(request.hasOptions);
        ASSERT_GE(request.options.Ttl, 1);
        ASSERT_LE(request.options.Ttl, 31);
        ++probesAt[request.options.Ttl];
    }
    for (int ttl = 1; ttl <= 31; ++ttl) {
        // Answered hops take every probe; a silent hop ends with its first lost probe.
        EXPECT_EQ(probesAt[ttl], ttl <= 3 ? 3 : ttl <= 30 ? 1 : 0) << "TTL " << ttl;
    }
}

// A Start command during a run changes nothing; a new run clears the rows of the one before.
TEST_F(HopRunTest, StartWhileBusyIsIgnoredAndANewRunClearsTheTable) {
    CFakeWindow window;
    ASSERT_TRUE(StartHeldRun(window, 2));
    const std::shared_ptr<CTraceRun> run = window.GetCurrentRun();
    const HOPRUNINFO info = window.GetRunInfo();
    EXPECT_EQ(std::string(info.szHost), window.m_host);
    EXPECT_EQ(info.dwAddress, inet_addr("127.0.0.2"));
    EXPECT_NE(info.tStarted, 0);
    window.m_changes.clear();
    window.m_host = "refused.lumivane.test";
    window.OnStart();
    EXPECT_EQ(window.GetCurrentRun(), run);
    EXPECT_TRUE(window.m_changes.empty());
    // A refused start keeps the running run's record for copied rows.
    EXPECT_STREQ(window.GetRunInfo().szHost, info.szHost);
    EXPECT_EQ(window.GetRunInfo().dwAddress, info.dwAddress);
    EXPECT_EQ(window.GetRunInfo().tStarted, info.tStarted);
    window.m_host = info.szHost;
    g_gate.Open();
    ASSERT_TRUE(window.PumpUntilRunEnded());
    EXPECT_EQ(HopColumn(window), Cells({"3", "2", "1"}));
    EXPECT_EQ(static_cast<int>(scripted::Requests().size()), CallsOfOneRun(3));

    ScriptPath(2);
    g_gate.HoldAt(1);
    window.OnStart();
    EXPECT_EQ(window.m_table.GetItemCount(), 0);
    EXPECT_NE(window.GetCurrentRun(), run);
    g_gate.Open();
    ASSERT_TRUE(window.PumpUntilRunEnded());
    EXPECT_EQ(HopColumn(window), Cells({"2", "1"}));
}

// A request that waits for the window's thread returns as cancelled as soon as the window
// begins to close, although the window's thread never carried it out; later ones at once.
TEST_F(HopRunTest, RequestsAreCancelledOnceClosingBegins) {
    CFakeWindow window;
    auto run = std::make_shared<CTraceRun>(window.GetWindowLink(), &window);
    std::atomic<int> result{-1};
    std::thread worker([&] { result = run->SetBusy(true); });
    // Nothing is pumped here, so the request can only end by being cancelled.
    while (window.Queue().Queued() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result.load(), -1);
    window.BeginClosing();
    worker.join();
    EXPECT_EQ(result.load(), FALSE);
    EXPECT_FALSE(run->IsOpen());

    char buffer[8] = "intact";
    std::thread reader([&] { result = run->ReadHostText(buffer, sizeof buffer); });
    reader.join();
    EXPECT_EQ(result.load(), FALSE);
    EXPECT_STREQ(buffer, "intact");
    // The cancelled request never ran, even once pumped.
    window.Queue().PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(window.IsIdle());
    EXPECT_TRUE(window.m_changes.empty());
}

// Closing the window in the middle of a probe, in the first run as in any later one, lets the
// worker go instead of waiting for it (the probe is still held when the window is gone); the
// worker never touches the gone window (the sanitizers would see it) and ends at its next
// notification, after which nothing more is sent. (The engine probes hops ahead of the one it
// reports side by side, and those may finish their own probes before the worker sees that the
// window has gone; the engine's tests hold a cancel to the probe.) A run's record says whether
// its own worker has ended, whatever earlier runs did.
class HopRunClosingTest : public HopRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(HopRunClosingTest, ClosingDuringARunLetsTheWorkerGo) {
    const int runs = GetParam();
    auto window = std::make_unique<CFakeWindow>();
    for (int earlier = 1; earlier < runs; ++earlier) {
        window->OnStart();
        ASSERT_TRUE(window->PumpUntilRunEnded());
    }
    const size_t earlierCalls = scripted::Requests().size();
    ASSERT_TRUE(StartHeldRun(*window, 2));
    // Hop 1 reported in full, so that the worker's next notification is the held probe's: it
    // cannot end before the gate opens.
    ASSERT_TRUE(window->PumpUntil([&] { return window->m_table.GetItemCount() == 1; }));
    const std::shared_ptr<CTraceRun> run = window->GetCurrentRun();
    EXPECT_FALSE(run->HasWorkerEnded());

    window.reset();
    // A window that had waited for its worker would only be gone once the gate gave up.
    EXPECT_TRUE(g_gate.IsWaiting());
    EXPECT_FALSE(run->HasWorkerEnded());
    EXPECT_FALSE(run->IsOpen());
    g_gate.Open();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!run->HasWorkerEnded() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(run->HasWorkerEnded());
    // A hop thread ahead that had decided on its next probe just before the trace stopped still
    // sends that one; none sends another. (Threads are counted first: none starts any more.)
    const size_t running = CIcmpTracer::HopThreadsRunning();
    const size_t calls = scripted::Requests().size();
    WaitForHopThreads();
    const std::vector<scripted::EchoRequest> requests = scripted::Requests();
    EXPECT_LE(requests.size(), calls + running) << "a hop thread went on probing after the stop";
    size_t heldHopProbes = 0;
    for (size_t i = earlierCalls; i < requests.size(); ++i) {
        heldHopProbes += requests[i].options.Ttl == 2 ? 1 : 0;
    }
    EXPECT_LE(heldHopProbes, kRunProbesPerHop);
    EXPECT_EQ(scripted::OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(FirstSecondAndLaterRun, HopRunClosingTest, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Run" + std::to_string(info.param);
                         });

// Without a worker nothing would end the run, so the window returns to idle at once, with the
// table cleared and nothing sent; the run counts as ended, so a later run starts normally.
TEST_F(HopRunTest, WorkerThatCannotStartLeavesTheWindowIdle) {
    CFakeWindow window;
    HOPROW row = {};
    row.dwHop = 7;
    window.AddRow(row);
    ASSERT_EQ(window.m_table.GetItemCount(), 1);
    window.m_bFailStart = TRUE;
    window.OnStart();
    EXPECT_TRUE(window.IsIdle());
    EXPECT_EQ(window.m_changes, Cells({"close item off", "1001 off", "1000 off", "2 off",
                                       "close item on", "1001 on", "1000 on", "2 on"}));
    EXPECT_EQ(window.m_table.GetItemCount(), 0);
    EXPECT_TRUE(window.GetCurrentRun()->HasWorkerEnded());
    EXPECT_TRUE(scripted::Requests().empty());

    window.m_bFailStart = FALSE;
    window.OnStart();
    ASSERT_TRUE(window.PumpUntilRunEnded());
    EXPECT_EQ(window.m_table.GetItemCount(), 3);
}

// The worker reads at most 255 bytes of the host text, never half a character.
TEST_F(HopRunTest, HostTextIsCutTo255Bytes) {
    // A character of several bytes in the build's text: three in UTF-8, two in code page 932.
    const std::string a = "あ";
    const size_t w = a.size();
    std::string kana;
    for (int i = 0; i < 130; ++i) {
        kana += a;
    }
    const struct {
        std::string text;
        std::string read;
    } cases[] = {
        {"127.0.0.2", "127.0.0.2"},
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(256, 'b'), std::string(255, 'b')},
        {std::string(300, 'c'), std::string(255, 'c')},
        {kana.substr(0, 255 / w * w), kana.substr(0, 255 / w * w)},
        {kana, kana.substr(0, 255 / w * w)},
        // Appended to a string rather than a string to a literal, which GCC 12's optimiser
        // takes for an overlapping copy (-Wrestrict).
        {std::string("a").append(kana), std::string("a").append(kana, 0, 254 / w * w)},
    };
    for (const auto& c : cases) {
        CFakeWindow window;
        window.m_host = c.text;
        auto run = std::make_shared<CTraceRun>(window.GetWindowLink(), &window);
        char buffer[kHostBufferSize];
        std::memset(buffer, 'x', sizeof buffer);
        std::atomic<bool> done{false};
        BOOL ok = FALSE;
        std::thread worker([&] {
            ok = run->ReadHostText(buffer, sizeof buffer);
            done = true;
        });
        EXPECT_TRUE(window.PumpUntil([&] { return done.load(); }));
        worker.join();
        EXPECT_TRUE(ok);
        EXPECT_EQ(std::string(buffer), c.read) << c.text.size() << " bytes";
    }
}

// What the user may type, through the run's entry point: every case ends with the window idle,
// no crash and the rows the case gives; the echo service is asked only about the address the
// text names, if any. Texts that are no address go to the name lookup, which cannot leave the
// machine here (the test runs in a network namespace of its own) and finds nothing. The
// addresses that are not unicast never reach the echo service: the engine refuses them first.
// The loopback broadcast address is one the echo service itself refuses at once, as the real
// one does (its own tests check that nothing is sent).
TEST_F(HopRunTest, HostTextsEndIdleWithTheirRows) {
    const std::string kana = "\xE3\x81\x82";  // "あ", three bytes.
    const auto repeat = [](const std::string& text, int times) {
        std::string result;
        for (int i = 0; i < times; ++i) {
            result += text;
        }
        return result;
    };
    const std::string rlm = "\xE2\x80\x8F";  // Right-to-left mark.
    const std::string rlo = "\xE2\x80\xAE";  // Right-to-left override.
    const IPAddr none = 0x12345678;          // No request at all.
    const struct {
        const char* name;
        std::string text;
        IPAddr probed;  // The one address the echo service is asked about, or `none`.
        int rows;
    } cases[] = {
#ifndef _WIN32
        // Windows' name services resolve the empty name to the local host, which a run there
        // then traces, as the system's own lookup gives it.
        {"empty", "", none, 0},
#endif
        {"only spaces", "     ", none, 0},
        {"255 ASCII", std::string(255, 'a'), none, 0},
        {"256 ASCII", std::string(256, 'a'), none, 0},
        {"300 ASCII", std::string(300, 'a'), none, 0},
        {"5000 ASCII", std::string(5000, 'a'), none, 0},
        {"85 kana", repeat(kana, 85), none, 0},
        {"86 kana", repeat(kana, 86), none, 0},
        {"5000 kana", repeat(kana, 5000), none, 0},
        {"a and 100 kana", std::string("a").append(repeat(kana, 100)), none, 0},
        {"format directives", "%s%s%n%x", none, 0},
        {"octet past 255", "999.1.1.1", none, 0},
        {"IPv6 loopback", "::1", none, 0},
        {"unresolvable name", "no-such-host.invalid", none, 0},
        {"name with a tab", "dest\tlumivane.test", none, 0},
        {"name with a newline", "dest\nlumivane.test", none, 0},
        // The platform's address parser ends an address at white space.
        {"address and a newline", "127.0.0.2\nrest", inet_addr("127.0.0.2"), 3},
        {"right-to-left mark first", rlm + "127.0.0.2", none, 0},
        {"right-to-left override last", std::string("127.0.0.2").append(rlo), none, 0},
        {"0.0.0.0", "0.0.0.0", none, 0},
        {"255.255.255.255", "255.255.255.255", none, 0},
        {"multicast", "224.0.0.1", none, 0},
        {"multicast, last", "239.255.255.255", none, 0},
        {"240/4", "240.0.0.1", none, 0},
        {"loopback broadcast", "127.255.255.255", inet_addr("127.255.255.255"), 0},
        {"0.1.2.3", "0.1.2.3", none, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPath(3);
        if (c.rows == 0 && c.probed != none) {
            // Refused at once, as the echo service refuses every address of these kinds.
            scripted::SetResponder(
                [](const scripted::EchoRequest&) { return scripted::NoReply(IP_BAD_DESTINATION); });
        }
        CFakeWindow window;
        window.m_host = c.text;
        window.OnStart();
        ASSERT_TRUE(window.PumpUntilRunEnded());
        IPAddr expected = c.probed;
        int rows = c.rows;
#ifdef _WIN32
        if (c.text.empty()) {
            // Windows Sockets answers an empty name with the local host, which the run then
            // traces; where that is the loopback address, the scripted path's first answer
            // comes from the destination itself. (The run has started the sockets service.)
            DWORD localHost = 0;
            ASSERT_TRUE(platform::ResolveHostName("", &localHost));
            expected = localHost;
            rows = localHost == kLoopback ? 1 : 3;
        }
#endif
        EXPECT_EQ(window.m_table.GetItemCount(), rows);
        std::set<IPAddr> probed;
        for (const scripted::EchoRequest& request : scripted::Requests()) {
            probed.insert(request.address);
        }
        EXPECT_EQ(probed, expected == none ? std::set<IPAddr>() : std::set<IPAddr>({expected}));
        EXPECT_EQ(scripted::OpenHandles(), 0);
    }
}

}  // namespace
