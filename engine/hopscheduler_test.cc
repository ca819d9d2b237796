// SPDX-License-Identifier: MIT
// The threaded shell of a trace's side-by-side probing on its own: what WaitForProbe hands back,
// on which threads hops are probed, and where and when each hop's work is done. It sees nothing
// but its seams: a host that starts (or refuses) the hop threads, a recording hop work, and a
// send function that answers from a small scripted path, with no echo
// service behind it.
#include "engine/hopscheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"

namespace {

constexpr DWORD kProbesPerHop = 3;
constexpr DWORD kTimeoutMs = 1000;
// Addresses are only compared here: no probe of these tests leaves the process.
constexpr DWORD kDestination = 0x0A0000FF;
DWORD Router(unsigned ttl) {
    return 0x0A000000 + ttl;
}
// Every probe answers with a round trip of its own, so that outcomes cannot be mixed up unseen.
DWORD RoundTrip(unsigned ttl, DWORD probe) {
    return ttl * 10 + probe;
}
// What WaitForProbe must leave as it was: the fields that a probe's outcome does not define.
constexpr DWORD kUntouched = 0xA5A5A5A5;
// How long a wait for the scheduler may take before the test takes it for lost, so that a fault
// fails the test instead of hanging it. No assertion here is about time.
constexpr std::chrono::seconds kLost(30);

// A path as a trace's probes meet it: routers answer at the hops below the destination's, the
// destination from there on, each probe at once unless its hop is held.
struct PATH {
    unsigned nDestination = 255;               // The first hop that the destination answers.
    std::map<unsigned, DWORD> unansweredFrom;  // A hop's first probe that goes unanswered.
    std::set<unsigned> held;                   // Hops whose probes wait for the test, one by one.
    // Echo handles refused at one hop: nRefusals attempts from its attempt nRefusedFrom on (every
    // one from there, when 0) fail with dwRefusalError.
    unsigned nRefusedHop = 0;
    unsigned nRefusedFrom = 0;
    unsigned nRefusals = 0;
    DWORD dwRefusalError = 0;

    // The path with one thing more, for a table of paths.
    PATH DestinationAt(unsigned hop) const {
        PATH path = *this;
        path.nDestination = hop;
        return path;
    }
    PATH UnansweredFrom(unsigned ttl, DWORD number) const {
        PATH path = *this;
        path.unansweredFrom[ttl] = number;
        return path;
    }
    PATH Held(std::set<unsigned> hops) const {
        PATH path = *this;
        path.held = std::move(hops);
        return path;
    }
    PATH Refused(unsigned ttl, unsigned from, unsigned refusals, DWORD error) const {
        PATH path = *this;
        path.nRefusedHop = ttl;
        path.nRefusedFrom = from;
        path.nRefusals = refusals;
        path.dwRefusalError = error;
        return path;
    }

    BOOL Refuses(unsigned ttl, unsigned attempt) const {
        return ttl == nRefusedHop && attempt >= nRefusedFrom &&
               (nRefusals == 0 || attempt < nRefusedFrom + nRefusals);
    }
    // Whether probe `number` of hop `ttl` can never be sent, in a trace of one hop after another.
    BOOL RefusesForGood(unsigned ttl, DWORD number) const {
        return nRefusals == 0 && Refuses(ttl, number);
    }
    DWORD AddressOf(unsigned ttl) const { return ttl >= nDestination ? kDestination : Router(ttl); }
    // Writes the outcome of probe `number` of hop `ttl` as a trace's send writes it: address and
    // round trip on an answer, the status alone otherwise. TRUE when it was answered.
    BOOL Answer(unsigned ttl, DWORD number, PROBEINFO* probe) const {
        const auto unanswered = unansweredFrom.find(ttl);
        if (unanswered != unansweredFrom.end() && number >= unanswered->second) {
            probe->dwStatus = IP_REQ_TIMED_OUT;
            return FALSE;
        }
        probe->dwAddress = AddressOf(ttl);
        probe->dwRoundTrip = RoundTrip(ttl, number);
        return TRUE;
    }
};

// The send function's side of a test: the path it answers from, and a record of every send. Hop
// threads call it side by side, and may still be inside it after their scheduler has gone.
class CScriptedPath {
public:
    struct SEND {
        unsigned ttl;
        bool bOnCaller;  // Made on the thread that calls WaitForProbe.
    };

    void Set(const PATH& path, std::thread::id caller) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
        m_caller = caller;
        m_attempts.clear();
        m_delivered.clear();
        m_answered.clear();
        m_permits.clear();
        m_bAllOpen = false;
        m_bLost = false;
        m_bMisdirected = false;
        m_sends.clear();
        m_inFlight.clear();
        m_bOverlapped = false;
        m_pause = std::chrono::milliseconds(0);
    }

    BOOL Send(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs, BYTE dataSize,
              BOOL* pbPathEnds) {
        *pbPathEnds = FALSE;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bMisdirected =
            m_bMisdirected || address != kDestination || timeoutMs != kTimeoutMs || dataSize != 32;
        const unsigned attempt = ++m_attempts[ttl];
        m_sends.push_back(SEND{ttl, std::this_thread::get_id() == m_caller});
        m_changed.notify_all();
        if (m_path.Refuses(ttl, attempt)) {
            const DWORD error = m_path.dwRefusalError;
            lock.unlock();
            SetLastError(error);
            return FALSE;
        }
        if (m_path.held.count(ttl) != 0) {
            const auto held = [&] { return !m_bAllOpen && m_path.held.count(ttl) != 0; };
            if (!m_changed.wait_for(lock, kLost, [&] { return !held() || m_permits[ttl] > 0; })) {
                m_bLost = true;
            } else if (held()) {
                --m_permits[ttl];
            }
        }
        // Two sends of one hop at once would be one hop probed on two threads.
        m_bOverlapped = m_bOverlapped || ++m_inFlight[ttl] > 1;
        if (m_pause.count() != 0) {
            lock.unlock();
            std::this_thread::sleep_for(m_pause);
            lock.lock();
        }
        --m_inFlight[ttl];
        const DWORD number = ++m_delivered[ttl];
        if (m_path.Answer(ttl, number, probe)) {
            ++m_answered[ttl];
        }
        return TRUE;
    }

    // Every send from now on takes `pause` before its answer, so that sends that overlap do.
    void PauseEachSend(std::chrono::milliseconds pause) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pause = pause;
    }
    // Two sends of one hop were under way at once.
    bool Overlapped() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bOverlapped;
    }

    // Lets the next probe of a held hop through, now or when it comes.
    void Release(unsigned ttl) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_permits[ttl];
        m_changed.notify_all();
    }

    // Lets every probe through from now on, as a test ends.
    void OpenAll() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAllOpen = true;
        m_changed.notify_all();
    }

    // Stops holding one hop's probes.
    void Open(unsigned ttl) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path.held.erase(ttl);
        m_changed.notify_all();
    }

    // The sends made at a hop, refused ones included, once there are at least `least` of them.
    unsigned AttemptsOnceAtLeast(unsigned ttl, unsigned least) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, kLost, [&] { return m_attempts[ttl] >= least; });
        return m_attempts[ttl];
    }

    // Whether every probe of the hop was sent and answered.
    bool AllAnswered(unsigned ttl) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answered[ttl] == kProbesPerHop;
    }

    std::vector<SEND> Sends() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sends;
    }
    // A held probe waited so long that the test let it go.
    bool Lost() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bLost;
    }
    // A request went out otherwise than its trace asked: another address, time-out or size.
    bool Misdirected() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bMisdirected;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    PATH m_path;
    std::thread::id m_caller;
    std::map<unsigned, unsigned> m_attempts;
    std::map<unsigned, DWORD> m_delivered;
    std::map<unsigned, DWORD> m_answered;
    std::map<unsigned, unsigned> m_permits;
    bool m_bAllOpen = false;
    bool m_bLost = false;
    bool m_bMisdirected = false;
    std::vector<SEND> m_sends;
    std::map<unsigned, unsigned> m_inFlight;
    bool m_bOverlapped = false;
    std::chrono::milliseconds m_pause{0};
};

// A plain function, as a trace's send is, so the path it answers from has static storage.
CScriptedPath g_path;

BOOL SendScripted(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs, BYTE dataSize,
                  BOOL* pbPathEnds) {
    return g_path.Send(address, probe, ttl, timeoutMs, dataSize, pbPathEnds);
}

// The scheduler's host: starts hop threads on the platform, except those of the hops it refuses,
// which fail as a start fails for want of threads, and records the starts and what it hears. All
// of it must come on the thread that calls WaitForProbe.
class CRecordingHost final : public CHopSchedulerHost {
public:
    CRecordingHost(BOOL refuseAll, std::set<unsigned> refused)
        : m_bRefuseAll(refuseAll), m_refused(std::move(refused)) {}

    BOOL Refuses(unsigned hop) const { return m_bRefuseAll || m_refused.count(hop) != 0; }

    BOOL BeginThread(DWORD hopNumber, platform::THREADPROC proc, void* param,
                     platform::HTHREAD* thread) override {
        EXPECT_EQ(std::this_thread::get_id(), m_caller) << "hop " << hopNumber;
        if (Refuses(hopNumber) || (bRefuseFirstStarts && m_tried.insert(hopNumber).second)) {
            *thread = nullptr;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        if (!platform::StartThread(proc, param, thread)) {
            return FALSE;
        }
        starts.push_back(hopNumber);
        return TRUE;
    }

    std::vector<unsigned> starts;  // The hops whose threads started, in order.
    // Each hop's first thread start fails, and a later one for it succeeds: a process short of
    // threads for a moment.
    BOOL bRefuseFirstStarts = FALSE;

private:
    std::set<unsigned> m_tried;
    const BOOL m_bRefuseAll;
    const std::set<unsigned> m_refused;
    const std::thread::id m_caller = std::this_thread::get_id();
};

// The trace's hop work: records each hop it is done for, with the hop being reported then and
// whether it ran on the thread that calls WaitForProbe. Runs on hop threads.
class CRecordingWork final : public CHopWork {
public:
    struct DONE {
        unsigned hop;
        DWORD address;
        unsigned turn;  // The hop being reported then.
        bool bOnCaller;
    };

    explicit CRecordingWork(const std::atomic<unsigned>& turn) : m_turn(turn) {}

    BOOL DoHopWork(DWORD hopNumber, DWORD address, BOOL) override {
        std::function<void()> after;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done.push_back(
                DONE{hopNumber, address, m_turn.load(), std::this_thread::get_id() == m_caller});
            after = onWork;
        }
        if (after) {
            after();
        }
        return TRUE;
    }

    std::vector<DONE> Done() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_done;
    }

    std::function<void()> onWork;  // Runs after each hop's work; set before the trace.

private:
    std::mutex m_mutex;
    std::vector<DONE> m_done;
    const std::atomic<unsigned>& m_turn;
    const std::thread::id m_caller = std::this_thread::get_id();
};

// One outcome that WaitForProbe handed out, with the fields as it left them.
struct OUTCOME {
    unsigned ttl;
    DWORD number;
    DWORD status;
    DWORD address;
    DWORD roundTrip;
    bool operator==(const OUTCOME&) const = default;
};

// What a trace's loop saw: the outcomes in order, and how it ended.
struct RUN {
    std::vector<OUTCOME> outcomes;
    BOOL result = TRUE;
    DWORD error = 0;                 // When `result` is FALSE: the last-error code it came with.
    bool bTouchedOnFailure = false;  // The failed call wrote into the probe.
    bool operator==(const RUN&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RUN& run) {
    out << "result " << run.result << " error " << run.error
        << (run.bTouchedOnFailure ? " touched" : "") << "\n";
    for (const OUTCOME& o : run.outcomes) {
        out << "  " << o.ttl << "." << o.number << " {" << o.status << ", " << std::hex << o.address
            << std::dec << ", " << o.roundTrip << "}\n";
    }
    return out;
}

// The trace's loop: each hop's probes in turn, up to its first unanswered one, and the work of a
// hop whose every probe was answered, until a hop's address is the destination's or the last hop
// is done; FALSE ends it.
RUN TraceLoop(unsigned maxHops, const std::function<BOOL(unsigned, DWORD, PROBEINFO*)>& probeOf,
              const std::function<void()>& hopWork = {}) {
    RUN run;
    for (unsigned ttl = 1; ttl <= maxHops; ++ttl) {
        DWORD address = 0;
        for (DWORD number = 1; number <= kProbesPerHop; ++number) {
            PROBEINFO probe{0, kUntouched, kUntouched};
            if (!probeOf(ttl, number, &probe)) {
                run.result = FALSE;
                run.error = GetLastError();
                run.bTouchedOnFailure = probe.dwStatus != 0 || probe.dwAddress != kUntouched ||
                                        probe.dwRoundTrip != kUntouched;
                return run;
            }
            run.outcomes.push_back(
                OUTCOME{ttl, number, probe.dwStatus, probe.dwAddress, probe.dwRoundTrip});
            if (probe.dwStatus != 0) {
                break;
            }
            address = probe.dwAddress;
            if (number == kProbesPerHop && hopWork) {
                hopWork();
            }
        }
        if (address == kDestination) {
            break;
        }
    }
    return run;
}

// What a trace of one hop after another sees of the path: a handle refused for a moment is
// tried again, one refused for good ends it.
RUN Sequential(const PATH& path, unsigned maxHops) {
    return TraceLoop(maxHops, [&path](unsigned ttl, DWORD number, PROBEINFO* probe) {
        if (path.RefusesForGood(ttl, number)) {
            SetLastError(path.dwRefusalError);
            return FALSE;
        }
        path.Answer(ttl, number, probe);
        return TRUE;
    });
}

class HopSchedulerTest : public ::testing::Test {
protected:
    void TearDown() override { End(); }

    // A trace of `maxHops` hops over `path`, with a window of `window` hops, whose host refuses
    // the threads of every hop or of the hops in `refused`.
    void Begin(const PATH& path, unsigned maxHops, unsigned window, BOOL refuseAll = FALSE,
               std::set<unsigned> refused = {}) {
        m_path = path;
        m_nMaxHops = maxHops;
        m_nTurn = 0;
        g_path.Set(path, std::this_thread::get_id());
        m_trace = std::make_shared<TRACESTATE>();
        TRACESETUP setup;
        setup.dwDestination = kDestination;
        setup.nMaxHops = maxHops;
        setup.dwProbesPerHop = kProbesPerHop;
        setup.nWindow = window;
        // The stale rule is the core's tests' business: with an hour's floor, no probe here is
        // taken for a silent node's, however long a loaded machine holds it.
        setup.staleFloor = std::chrono::hours(1);
        setup.bHopWork = TRUE;
        ASSERT_TRUE(m_trace->plan.Init(setup));
        m_trace->dwDestination = kDestination;
        m_trace->pfnSendProbe = &SendScripted;
        m_trace->pfnNowMicros = &platform::NowMicros;
        m_trace->dwTimeoutMs = kTimeoutMs;
        m_host = std::make_unique<CRecordingHost>(refuseAll, std::move(refused));
        m_work = std::make_shared<CRecordingWork>(m_nTurn);
        m_trace->pWork = m_work;
        m_scheduler = std::make_unique<CHopScheduler>(m_trace, *m_host);
    }

    // Ends the trace: the scheduler goes, held probes go through, and every hop thread ends, so
    // that the record of sends is whole.
    void End() {
        if (m_scheduler == nullptr) {
            return;
        }
        m_scheduler.reset();
        g_path.OpenAll();
        while (g_nHopThreads.load() != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(g_path.Lost()) << "a held probe was never let through";
        EXPECT_FALSE(g_path.Misdirected());
    }

    // Every probe the trace's loop asks for, through WaitForProbe.
    RUN Trace() {
        return TraceLoop(
            m_nMaxHops,
            [this](unsigned ttl, DWORD number, PROBEINFO* probe) {
                m_nTurn = ttl;
                return m_scheduler->WaitForProbe(ttl, number, probe);
            },
            [this] { m_scheduler->WaitForHopWork(); });
    }

    // The hop work was done once a hop, with the address of that hop's answers, no later than
    // its turn, only for a hop whose every probe was answered, and where the hop's probes went:
    // on the calling thread only for a hop whose thread did not start, unless the trace was
    // short of handles, which puts the work off to the calling thread.
    void ExpectWorkOnlyForAnsweredHops(bool shortOfHandles = false) {
        std::set<unsigned> seen;
        for (const CRecordingWork::DONE& done : m_work->Done()) {
            SCOPED_TRACE(testing::Message() << "work of hop " << done.hop);
            EXPECT_TRUE(seen.insert(done.hop).second) << "twice";
            EXPECT_LE(done.turn, done.hop) << "after its turn";
            EXPECT_EQ(done.address, m_path.AddressOf(done.hop));
            EXPECT_TRUE(g_path.AllAnswered(done.hop)) << "with a probe not answered";
            if (!shortOfHandles) {
                EXPECT_EQ(done.bOnCaller, m_host->Refuses(done.hop) != FALSE);
            }
        }
    }

    PATH m_path;
    unsigned m_nMaxHops = 0;
    std::atomic<unsigned> m_nTurn{0};  // The hop of the WaitForProbe call in progress.
    std::shared_ptr<TRACESTATE> m_trace;
    std::unique_ptr<CRecordingHost> m_host;
    std::shared_ptr<CRecordingWork> m_work;
    std::unique_ptr<CHopScheduler> m_scheduler;
};

// Whether hop threads start for every hop, for none or only for some, and whether an echo
// handle is refused for a moment, WaitForProbe hands out the outcomes of a trace of one hop
// after another. A hop whose thread does not start is probed on the calling thread, and only
// such a hop, and so is its work. A probe whose handle is refused for good gives FALSE with the
// refusal's last-error code, leaving the probe as it was.
TEST_F(HopSchedulerTest, HandsOutTheOutcomesOfOneHopAfterAnother) {
    struct CASE {
        const char* name;
        PATH path;
        unsigned nMaxHops;
        BOOL bRefuseAll;
        std::set<unsigned> refused;
    };
    // Hop 2's last probe and hop 3's first go unanswered.
    const PATH plain = PATH().DestinationAt(5).UnansweredFrom(2, 3).UnansweredFrom(3, 1);
    const PATH refusedOnce = plain.Refused(2, 1, 1, ERROR_NOT_ENOUGH_MEMORY);
    const PATH refusedForGood = plain.Refused(4, 2, 0, ERROR_ACCESS_DENIED);
    const CASE cases[] = {
        {"a thread for every hop", plain, 30, FALSE, {}},
        {"no thread at all", plain, 30, TRUE, {}},
        {"no thread for hops 1 and 4", plain, 30, FALSE, {1, 4}},
        {"no destination within 8 hops", PATH().UnansweredFrom(4, 1), 8, FALSE, {}},
        {"a handle refused for a moment", refusedOnce, 30, FALSE, {}},
        {"a handle refused for a moment, no thread", refusedOnce, 30, TRUE, {}},
        {"a handle refused for good", refusedForGood, 30, FALSE, {}},
        {"a handle refused for good, no thread", refusedForGood, 30, TRUE, {}},
        {"the first handle refused for good",
         plain.Refused(1, 1, 0, ERROR_GEN_FAILURE),
         30,
         FALSE,
         {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c.path, c.nMaxHops, 6, c.bRefuseAll, c.refused);
        EXPECT_EQ(Trace(), Sequential(c.path, c.nMaxHops));
        End();
        for (const CScriptedPath::SEND& send : g_path.Sends()) {
            EXPECT_EQ(send.bOnCaller, m_host->Refuses(send.ttl) != FALSE) << "hop " << send.ttl;
        }
        ExpectWorkOnlyForAnsweredHops(c.path.nRefusedHop != 0);
    }
}

// A process short of threads for a moment: each hop's first thread start fails and a later one
// succeeds. A hop whose start failed is probed on the calling thread, and no thread is started
// for it while it is, however soon one could be: a hop is never probed on two threads at once,
// nor sends more probes than it has.
TEST_F(HopSchedulerTest, AHopProbedOnTheCallingThreadGetsNoThreadBeside) {
    const PATH path = PATH().DestinationAt(5).UnansweredFrom(3, 1);
    Begin(path, 30, 6);
    m_host->bRefuseFirstStarts = TRUE;
    g_path.PauseEachSend(std::chrono::milliseconds(5));
    EXPECT_EQ(Trace(), Sequential(path, 30));
    End();
    EXPECT_FALSE(g_path.Overlapped()) << "a hop was probed on two threads at once";
    std::map<unsigned, unsigned> sends;
    for (const CScriptedPath::SEND& send : g_path.Sends()) {
        ++sends[send.ttl];
    }
    for (const auto& [ttl, count] : sends) {
        EXPECT_LE(count, kProbesPerHop) << "hop " << ttl << " sent more probes than it has";
    }
}

// Each hop ahead whose every probe is answered has its work done once, on its own thread and
// before its turn: with hop 1 held until the work of hops 2 and 10, whose threads start with it,
// is done. Hop 6, whose last probe goes unanswered, and hops past the destination, which send
// their first probes only, have no work done.
TEST_F(HopSchedulerTest, DoesEachAnsweredHopsWorkOnceBeforeItsTurn) {
    const PATH path = PATH().DestinationAt(12).UnansweredFrom(6, 3).Held({1});
    Begin(path, 30, 6);
    m_work->onWork = [this] {
        std::set<unsigned> done;
        for (const CRecordingWork::DONE& d : m_work->Done()) {
            done.insert(d.hop);
        }
        if (done.count(2) != 0 && done.count(10) != 0) {
            g_path.Open(1);
        }
    };
    EXPECT_EQ(Trace(), Sequential(path, 30));
    End();
    ExpectWorkOnlyForAnsweredHops();
    std::map<unsigned, unsigned> turns;
    for (const CRecordingWork::DONE& d : m_work->Done()) {
        turns[d.hop] = d.turn;
    }
    EXPECT_EQ(turns.count(2) != 0 ? turns[2] : 0, 1u);
    EXPECT_EQ(turns.count(10) != 0 ? turns[10] : 0, 1u);
    for (unsigned never : {6u, 15u, 24u}) {
        EXPECT_EQ(turns.count(never), 0u) << "hop " << never;
    }
}

}  // namespace
