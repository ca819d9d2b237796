// SPDX-License-Identifier: MIT
// The hop table's columns, the reporter that turns hops into rows, and adding rows.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "table/hopreporter.h"
#include "table/hopsort.h"
#include "table/memtable.h"

namespace {

// A reverse lookup that gives a fixed answer instead of asking a name service.
class CFixedLookup final : public CHopNameLookup {
public:
    BOOL LookupName(DWORD address, char* name, size_t size) override {
        ++m_nLookups;
        m_dwLastAddress = address;
        name[0] = '\0';
        if (m_bFound) {
            // Copies the whole name, so that the reporter alone decides where a long one ends.
            EXPECT_LT(m_name.size(), size);
            std::memcpy(name, m_name.c_str(), m_name.size() + 1);
        }
        return m_bFound;
    }

    BOOL m_bFound = FALSE;
    std::string m_name;
    int m_nLookups = 0;
    DWORD m_dwLastAddress = 0;
};

// A reporter with that lookup, whose every hop has reached the window when OnHop returns, as a
// test of one hop's row wants it.
class CNamingReporter final : public CHopReporter {
public:
    explicit CNamingReporter(CHopWindow* window)
        : CNamingReporter(window, std::make_shared<CFixedLookup>()) {}

    BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override {
        const BOOL result = CHopReporter::OnHop(hopNumber, hop);
        WaitForRows();
        return result;
    }

    BOOL& m_bFound;
    std::string& m_name;
    int& m_nLookups;
    DWORD& m_dwLastAddress;

private:
    CNamingReporter(CHopWindow* window, std::shared_ptr<CFixedLookup> lookup)
        : CHopReporter(window, lookup),
          m_bFound(lookup->m_bFound),
          m_name(lookup->m_name),
          m_nLookups(lookup->m_nLookups),
          m_dwLastAddress(lookup->m_dwLastAddress),
          m_pLookup(std::move(lookup)) {}

    std::shared_ptr<CFixedLookup> m_pLookup;
};

DWORD Address(BYTE a, BYTE b, BYTE c, BYTE d) {
    const BYTE octets[4] = {a, b, c, d};
    DWORD address;
    std::memcpy(&address, octets, sizeof address);
    return address;
}

HOPINFO AnsweredHop(DWORD address, DWORD min, DWORD avg, DWORD max) {
    return HOPINFO{0, address, min, avg, max};
}

class HopReporterTest : public ::testing::Test {
protected:
    void SetUp() override { g_bResolveNames = TRUE; }
    void TearDown() override { g_bResolveNames = FALSE; }

    CMemHopWindow m_window;
    CNamingReporter m_reporter{&m_window};
};

TEST(HopColumnsTest, SetsUpTheSixColumns) {
    CMemHopTable table;
    SetupHopColumns(table);
    const struct {
        const char* title;
        int width;
    } expected[] = {{"番号", 40}, {"最低", 40},      {"平均", 40},
                    {"最高", 40}, {"ホスト名", 200}, {"IPアドレス", 90}};
    ASSERT_EQ(table.Columns().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(table.Columns()[i].title, expected[i].title);
        EXPECT_EQ(table.Columns()[i].width, expected[i].width);
        EXPECT_EQ(table.Columns()[i].format, LVCFMT_LEFT);
    }
}

TEST_F(HopReporterTest, FormatsAnAnsweredHop) {
    m_reporter.m_bFound = TRUE;
    m_reporter.m_name = "router.example";
    HOPINFO hop = AnsweredHop(Address(192, 0, 2, 254), 0, 17, 4294967295u);

    EXPECT_TRUE(m_reporter.OnHop(12, &hop));

    ASSERT_EQ(m_window.m_rows.size(), 1u);
    const HOPROW& row = m_window.m_rows[0];
    EXPECT_EQ(row.dwHop, 12u);
    EXPECT_EQ(row.dwMin, 0u);
    EXPECT_EQ(row.dwAvg, 17u);
    EXPECT_EQ(row.dwMax, 4294967295u);
    EXPECT_STREQ(row.szHostName, "router.example");
    EXPECT_STREQ(row.szAddress, "192.0.2.254");
    // The fields are zero past their text: the row is filled with zero bytes first.
    for (size_t i = std::strlen(row.szAddress); i < sizeof row.szAddress; ++i) {
        ASSERT_EQ(row.szAddress[i], '\0');
    }
    EXPECT_EQ(m_reporter.m_dwLastAddress, Address(192, 0, 2, 254));

    ASSERT_EQ(m_window.m_table.GetItemCount(), 1);
    EXPECT_EQ(
        m_window.m_table.RowCells(0),
        (std::vector<std::string>{"12", "0", "17", "4294967295", "router.example", "192.0.2.254"}));
    EXPECT_EQ(m_window.m_table.RowImage(0), 0);
    EXPECT_EQ(m_window.m_table.RowData(0), 0);
    EXPECT_EQ(m_window.m_table.RowState(0), 0u);
}

TEST_F(HopReporterTest, NoRowForAHopThatWasNotAnsweredOnEveryProbe) {
    // The engine reports the first failed probe's status, with the address of an earlier
    // answer where there was one.
    for (DWORD status : {IP_REQ_TIMED_OUT, IP_DEST_HOST_UNREACHABLE, IP_GENERAL_FAILURE}) {
        HOPINFO hop{status, Address(10, 0, 0, 1), 0, 0, 0};
        EXPECT_TRUE(m_reporter.OnHop(3, &hop));
    }
    EXPECT_TRUE(m_window.m_rows.empty());
    EXPECT_EQ(m_window.m_table.GetItemCount(), 0);
    EXPECT_EQ(m_reporter.m_nLookups, 0);
}

TEST_F(HopReporterTest, EmptyNameWithoutALookupOrWhenItFails) {
    struct Case {
        BOOL resolve;
        BOOL found;
        int lookups;
    };
    const Case cases[] = {{TRUE, FALSE, 1}, {FALSE, TRUE, 0}, {FALSE, FALSE, 0}};
    for (const Case& c : cases) {
        CMemHopWindow window;
        CNamingReporter reporter(&window);
        reporter.m_bFound = c.found;
        reporter.m_name = "named.example";
        g_bResolveNames = c.resolve;
        HOPINFO hop = AnsweredHop(Address(127, 0, 0, 1), 1, 1, 1);

        EXPECT_TRUE(reporter.OnHop(1, &hop));

        EXPECT_EQ(reporter.m_nLookups, c.lookups);
        ASSERT_EQ(window.m_table.GetItemCount(), 1);
        EXPECT_EQ(window.m_table.RowCells(0)[4], "");
        EXPECT_EQ(window.m_table.RowCells(0)[5], "127.0.0.1");
    }
}

TEST_F(HopReporterTest, CutsALongNameWithinTheFieldAndBetweenCharacters) {
    // A character of several bytes in the build's text: three in UTF-8, two in code page 932.
    const std::string a = "あ";
    const size_t w = a.size();
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {std::string(255, 'n'), std::string(255, 'n')},
        {std::string(256, 'n'), std::string(255, 'n')},
        {std::string(700, 'n'), std::string(255, 'n')},
        {std::string(255 - w, 'n') + a, std::string(255 - w, 'n') + a},
        {std::string(256 - w, 'n') + a, std::string(256 - w, 'n')},
        {std::string(255 - w, 'n') + a + "x", std::string(255 - w, 'n') + a},
        {std::string(254, 'n') + a + a, std::string(254, 'n')},
    };
    m_reporter.m_bFound = TRUE;
    for (const Case& c : cases) {
        m_reporter.m_name = c.name;
        HOPINFO hop = AnsweredHop(Address(192, 0, 2, 1), 1, 2, 3);
        m_reporter.OnHop(1, &hop);
        const HOPROW& row = m_window.m_rows.back();
        EXPECT_EQ(std::string(row.szHostName), c.expected) << c.name.size() << " bytes";
    }
}

TEST_F(HopReporterTest, ProbesChangeNothing) {
    PROBEINFO probe{0, Address(10, 0, 0, 1), 5};
    EXPECT_TRUE(m_reporter.OnProbe(1, &probe));
    EXPECT_TRUE(m_window.m_rows.empty());
    EXPECT_EQ(m_reporter.m_nLookups, 0);
}

std::vector<std::string> HopColumn(const CMemHopTable& table) {
    return table.ColumnCells(0);
}

TEST_F(HopReporterTest, NewestRowOnTopEvenAfterASort) {
    for (DWORD number : {1u, 2u, 3u}) {
        HOPINFO hop = AnsweredHop(Address(10, 0, 0, static_cast<BYTE>(number)), 1, 1, 1);
        m_reporter.OnHop(number, &hop);
    }
    EXPECT_EQ(HopColumn(m_window.m_table), (std::vector<std::string>{"3", "2", "1"}));

    CHopSortState sort;
    sort.OnHeaderClick(m_window.m_table, 0);
    EXPECT_EQ(HopColumn(m_window.m_table), (std::vector<std::string>{"1", "2", "3"}));

    HOPINFO hop = AnsweredHop(Address(10, 0, 0, 4), 1, 1, 1);
    m_reporter.OnHop(4, &hop);
    EXPECT_EQ(HopColumn(m_window.m_table), (std::vector<std::string>{"4", "1", "2", "3"}));
    EXPECT_EQ(m_window.m_table.RowCells(0)[5], "10.0.0.4");

    // A new run starts from an empty table with the same columns.
    ClearHopRows(m_window.m_table);
    EXPECT_EQ(m_window.m_table.GetItemCount(), 0);
    EXPECT_EQ(m_window.m_table.GetColumnCount(), kHopColumnCount);
}

// --- Lookups off the trace's path ----------------------------------------------------------

// A window that lookup threads may add rows to, and that a test can wait on.
class CSharedWindow final : public CHopWindow {
public:
    void AddRow(HOPROW row) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.push_back(row);
        m_changed.notify_all();
    }

    // The rows once there are `count` of them, or whatever there is after a generous wait.
    std::vector<HOPROW> WaitForRows(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_rows.size() >= count; });
        return m_rows;
    }

    std::vector<HOPROW> Rows() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HOPROW> m_rows;
};

// A name service whose every answer the test lets out when it chooses: the lookup of 10.0.0.n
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

    // Waits until `count` lookups have begun (or ended); how many were waiting at once at most.
    int WaitForStarted(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_nStarted >= count; });
        return m_nMostAtOnce;
    }

    // Lookups begun so far.
    int Started() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nStarted;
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

class AsyncLookupTest : public ::testing::Test {
protected:
    void SetUp() override { g_bResolveNames = TRUE; }
    void TearDown() override { g_bResolveNames = FALSE; }

    // Reports hops 1..count at 10.0.0.n, hop `unanswered` (when not 0) with a failed probe.
    static void ReportHops(CHopReporter& reporter, int count, int unanswered = 0) {
        for (int n = 1; n <= count; ++n) {
            HOPINFO hop = AnsweredHop(Address(10, 0, 0, static_cast<BYTE>(n)), 1, 2, 3);
            if (n == unanswered) {
                hop = HOPINFO{IP_REQ_TIMED_OUT, 0, 0, 0, 0};
            }
            EXPECT_TRUE(reporter.OnHop(static_cast<DWORD>(n), &hop));
        }
    }
};

// OnHop never waits for a name: every lookup of a trace runs at the same time, so a name server
// that never answers costs one time-out for the whole trace. Rows still arrive whole and in hop
// order, each once its own lookup and those before it are done, with the name where there is
// one; WaitForRows returns after the last.
TEST_F(AsyncLookupTest, LookupsRunSideBySideAndRowsKeepTheirOrder) {
    CSharedWindow window;
    auto lookup = std::make_shared<CGatedLookup>();
    lookup->MakeNameless(3);
    CHopReporter reporter(&window, lookup);
    ReportHops(reporter, 5, 4);
    EXPECT_EQ(lookup->WaitForStarted(4), 4) << "the four lookups did not wait side by side";

    // Later lookups finishing first hold their rows back.
    lookup->Release(5);
    lookup->Release(3);
    lookup->Release(2);
    lookup->WaitForEnded(3);
    EXPECT_TRUE(window.Rows().empty());

    // The first lookup lets its row and every ready row after it through.
    lookup->Release(1);
    EXPECT_EQ(HopNumbers(window.WaitForRows(4)), (std::vector<DWORD>{1, 2, 3, 5}));
    reporter.WaitForRows();
    const std::vector<HOPROW> all = window.Rows();
    ASSERT_EQ(HopNumbers(all), (std::vector<DWORD>{1, 2, 3, 5}));
    EXPECT_STREQ(all[0].szHostName, "hop-1");
    EXPECT_STREQ(all[1].szHostName, "hop-2");
    EXPECT_STREQ(all[2].szHostName, "");
    EXPECT_STREQ(all[3].szHostName, "hop-5");
    EXPECT_STREQ(all[3].szAddress, "10.0.0.5");
    EXPECT_EQ(all[3].dwAvg, 2u);
}

// A reporter that goes while lookups are pending (a cancelled run, a closed window) leaves them
// to end by themselves: they add no row, and touch neither the reporter nor the window's rows
// after it, although a row that was ready before still arrived.
TEST_F(AsyncLookupTest, LookupsEndingAfterTheReporterAddNoRow) {
    CSharedWindow window;
    auto lookup = std::make_shared<CGatedLookup>();
    {
        auto reporter = std::make_unique<CHopReporter>(&window, lookup);
        ReportHops(*reporter, 3);
        lookup->WaitForStarted(3);
        lookup->Release(1);
        window.WaitForRows(1);
    }
    lookup->Release(2);
    lookup->Release(3);
    lookup->WaitForEnded(3);
    // The last lookup may still be on its way out of the reporter's code; it has nothing left
    // to add.
    EXPECT_EQ(HopNumbers(window.Rows()), (std::vector<DWORD>{1}));
}

// A lookup may begin before its hop's turn, as soon as the engine has every answer of the hop:
// it runs while the hops before it are still probed and gives the row its name once OnHop
// reports the hop, in hop order like any other row, without a second lookup.
TEST_F(AsyncLookupTest, LookupsBegunBeforeAHopsTurnGiveItsRowTheName) {
    CSharedWindow window;
    auto lookup = std::make_shared<CGatedLookup>();
    CHopReporter reporter(&window, lookup);
    reporter.OnHopAnswered(2, Address(10, 0, 0, 2));
    reporter.OnHopAnswered(3, Address(10, 0, 0, 3));
    EXPECT_EQ(lookup->WaitForStarted(2), 2);
    lookup->Release(3);
    lookup->WaitForEnded(1);
    EXPECT_TRUE(window.Rows().empty()) << "a row arrived before its hop was reported";

    ReportHops(reporter, 3);
    lookup->WaitForStarted(3);
    lookup->Release(2);
    lookup->Release(1);
    reporter.WaitForRows();
    const std::vector<HOPROW> rows = window.Rows();
    ASSERT_EQ(HopNumbers(rows), (std::vector<DWORD>{1, 2, 3}));
    EXPECT_STREQ(rows[1].szHostName, "hop-2");
    EXPECT_STREQ(rows[2].szHostName, "hop-3");
    EXPECT_STREQ(rows[2].szAddress, "10.0.0.3");
    EXPECT_EQ(rows[2].dwMax, 3u);
    EXPECT_EQ(lookup->Started(), 3) << "a hop was looked up twice";
}

// A lookup begun for a hop that is never reported, or reported with another address, gives no
// row and no name; once the reporter has gone it touches nothing. Without g_bResolveNames
// nothing is looked up.
TEST_F(AsyncLookupTest, EarlyLookupsOfHopsNeverReportedAddNothing) {
    CSharedWindow window;
    auto lookup = std::make_shared<CGatedLookup>();
    {
        CHopReporter reporter(&window, lookup);
        reporter.OnHopAnswered(2, Address(10, 0, 0, 9));
        reporter.OnHopAnswered(4, Address(10, 0, 0, 4));
        ReportHops(reporter, 3);
        lookup->WaitForStarted(5);
        for (int n : {1, 2, 3, 9}) {
            lookup->Release(n);
        }
        reporter.WaitForRows();
        const std::vector<HOPROW> rows = window.Rows();
        ASSERT_EQ(HopNumbers(rows), (std::vector<DWORD>{1, 2, 3}));
        EXPECT_STREQ(rows[1].szHostName, "hop-2");
        EXPECT_STREQ(rows[1].szAddress, "10.0.0.2");

        g_bResolveNames = FALSE;
        reporter.OnHopAnswered(5, Address(10, 0, 0, 5));
    }
    lookup->Release(4);
    lookup->WaitForEnded(5);
    EXPECT_EQ(HopNumbers(window.Rows()), (std::vector<DWORD>{1, 2, 3}));
    EXPECT_EQ(lookup->Started(), 5) << "a lookup began without g_bResolveNames";
}

// A trace short of echo handles is short of descriptors: from then on its lookups wait for
// WaitForRows, which makes them one after another once the probes are over, rather than compete
// with the probes; no row arrives before its lookup.
TEST_F(AsyncLookupTest, ShortOfHandlesLookupsWaitForTheEndOfTheTrace) {
    CSharedWindow window;
    auto lookup = std::make_shared<CGatedLookup>();
    for (int n = 1; n <= 3; ++n) {
        lookup->Release(n);
    }
    CHopReporter reporter(&window, lookup);
    reporter.OnHandleRefused();
    reporter.OnHopAnswered(3, Address(10, 0, 0, 3));
    ReportHops(reporter, 3);
    EXPECT_EQ(lookup->Started(), 0) << "a lookup ran beside the trace's probes";
    EXPECT_TRUE(window.Rows().empty());

    reporter.WaitForRows();
    const std::vector<HOPROW> rows = window.Rows();
    ASSERT_EQ(HopNumbers(rows), (std::vector<DWORD>{1, 2, 3}));
    EXPECT_STREQ(rows[0].szHostName, "hop-1");
    EXPECT_STREQ(rows[2].szHostName, "hop-3");
    EXPECT_EQ(lookup->WaitForStarted(3), 1) << "the lookups did not run one after another";
}

// A name service whose answers to each address come in turn: the first call for an address may
// wait to be let go, and fails with `firstError` (or succeeds, when that is 0); later calls
// find "again-n" for 10.0.0.n.
class CSecondTimeLookup final : public CHopNameLookup {
public:
    explicit CSecondTimeLookup(DWORD firstError, bool held) : m_dwFirstError(firstError) {
        m_bHeld = held;
    }

    BOOL LookupName(DWORD address, char* name, size_t size) override {
        unsigned char octets[4];
        std::memcpy(octets, &address, sizeof octets);
        std::unique_lock<std::mutex> lock(m_mutex);
        const int call = ++m_calls[address];
        m_changed.notify_all();
        if (call == 1) {
            m_changed.wait(lock, [this] { return !m_bHeld; });
            if (m_dwFirstError != 0) {
                name[0] = '\0';
                SetLastError(m_dwFirstError);
                return FALSE;
            }
        }
        std::snprintf(name, size, "again-%d", octets[3]);
        return TRUE;
    }

    void LetGo() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHeld = false;
        m_changed.notify_all();
    }

    void WaitForCall(DWORD address) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_calls[address] > 0; });
    }

    int Calls(DWORD address) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls[address];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<DWORD, int> m_calls;
    DWORD m_dwFirstError;
    bool m_bHeld;
};

// A lookup that finds no name once the trace is short of handles may have found no descriptor:
// WaitForRows makes it once more. So is a lookup that gives up at once with the resolver's
// temporary failure or internal error, what it says without a descriptor, a moment later; a
// name that does not exist is looked up once.
TEST_F(AsyncLookupTest, ALookupThatMayHaveLackedADescriptorIsMadeAgain) {
    const DWORD first = Address(10, 0, 0, 1);
    {
        CSharedWindow window;
        auto lookup = std::make_shared<CSecondTimeLookup>(WSAHOST_NOT_FOUND, true);
        CHopReporter reporter(&window, lookup);
        ReportHops(reporter, 1);
        lookup->WaitForCall(first);
        reporter.OnHandleRefused();
        lookup->LetGo();
        reporter.WaitForRows();
        ASSERT_EQ(window.Rows().size(), 1u);
        EXPECT_STREQ(window.Rows()[0].szHostName, "again-1");
    }
    struct Case {
        DWORD error;
        int calls;
        const char* name;
    };
    const Case cases[] = {
        {WSATRY_AGAIN, 2, "again-1"},
        {WSANO_RECOVERY, 2, "again-1"},
        {WSAHOST_NOT_FOUND, 1, ""},
        {0, 1, "again-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CSharedWindow window;
        auto lookup = std::make_shared<CSecondTimeLookup>(c.error, false);
        CHopReporter reporter(&window, lookup);
        ReportHops(reporter, 1);
        reporter.WaitForRows();
        EXPECT_EQ(lookup->Calls(first), c.calls);
        ASSERT_EQ(window.Rows().size(), 1u);
        EXPECT_STREQ(window.Rows()[0].szHostName, c.name);
    }
}

}  // namespace
