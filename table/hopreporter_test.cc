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

// A reporter with that lookup.
class CNamingReporter final : public CHopReporter {
public:
    explicit CNamingReporter(CHopWindow* window)
        : CNamingReporter(window, std::make_shared<CFixedLookup>()) {}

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

// --- The names a trace's hop work finds ------------------------------------------------------

// A name service that names 10.0.0.n "hop-n" and counts its lookups of each address.
class CCountingLookup final : public CHopNameLookup {
public:
    BOOL LookupName(DWORD address, char* name, size_t size) override {
        unsigned char octets[4];
        std::memcpy(octets, &address, sizeof octets);
        ++m_lookups[address];
        std::snprintf(name, size, "hop-%d", octets[3]);
        return TRUE;
    }
    int Lookups(DWORD address) { return m_lookups[address]; }

private:
    std::map<DWORD, int> m_lookups;
};

// The trace's hop work looks each answered hop's name up before OnHop, which then gives the row
// that name without a second lookup. A hop whose work found it at another address, or that had
// no work done, is looked up in OnHop; a hop's work for a hop never reported adds nothing.
// Without g_bResolveNames there is no work and nothing is looked up.
TEST_F(HopReporterTest, TheHopWorksNamesGoToTheirRows) {
    auto lookup = std::make_shared<CCountingLookup>();
    CHopReporter reporter(&m_window, lookup);
    const std::shared_ptr<CHopWork> work = reporter.GetHopWork();
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(work->DoHopWork(1, Address(10, 0, 0, 1), FALSE));
    EXPECT_TRUE(work->DoHopWork(2, Address(10, 0, 0, 9), FALSE));
    EXPECT_TRUE(work->DoHopWork(4, Address(10, 0, 0, 4), FALSE));
    for (BYTE n = 1; n <= 3; ++n) {
        HOPINFO hop = AnsweredHop(Address(10, 0, 0, n), 1, 2, 3);
        EXPECT_TRUE(reporter.OnHop(n, &hop));
    }
    ASSERT_EQ(m_window.m_table.GetItemCount(), 3);
    EXPECT_EQ(m_window.m_table.RowCells(2)[4], "hop-1");
    EXPECT_EQ(m_window.m_table.RowCells(1)[4], "hop-2");
    EXPECT_EQ(m_window.m_table.RowCells(1)[5], "10.0.0.2");
    EXPECT_EQ(m_window.m_table.RowCells(0)[4], "hop-3");
    EXPECT_EQ(lookup->Lookups(Address(10, 0, 0, 1)), 1) << "a hop was looked up twice";
    EXPECT_EQ(lookup->Lookups(Address(10, 0, 0, 2)), 1);
    EXPECT_EQ(lookup->Lookups(Address(10, 0, 0, 3)), 1);

    g_bResolveNames = FALSE;
    CMemHopWindow unnamed;
    CHopReporter quiet(&unnamed, lookup);
    EXPECT_EQ(quiet.GetHopWork(), nullptr);
    HOPINFO hop = AnsweredHop(Address(10, 0, 0, 5), 1, 2, 3);
    EXPECT_TRUE(quiet.OnHop(5, &hop));
    EXPECT_EQ(unnamed.m_table.RowCells(0)[4], "");
    EXPECT_EQ(lookup->Lookups(Address(10, 0, 0, 5)), 0);
}

// A name service whose answers to each address come in turn: the first call for an address
// fails with `firstError` (or succeeds, when that is 0); later calls find "again-n" for
// 10.0.0.n.
class CSecondTimeLookup final : public CHopNameLookup {
public:
    explicit CSecondTimeLookup(DWORD firstError) : m_dwFirstError(firstError) {}

    BOOL LookupName(DWORD address, char* name, size_t size) override {
        unsigned char octets[4];
        std::memcpy(octets, &address, sizeof octets);
        if (++m_calls[address] == 1 && m_dwFirstError != 0) {
            name[0] = '\0';
            SetLastError(m_dwFirstError);
            return FALSE;
        }
        std::snprintf(name, size, "again-%d", octets[3]);
        return TRUE;
    }

    int Calls(DWORD address) { return m_calls[address]; }

private:
    std::map<DWORD, int> m_calls;
    DWORD m_dwFirstError;
};

// A lookup that gives up at once with the resolver's temporary failure or internal error, what
// it says without a descriptor, is made again a moment later; a name that does not exist is
// looked up once, and the work says it found nothing, so that a trace short of handles makes it
// once more as a last try, which then names the row.
TEST_F(HopReporterTest, ALookupThatMayHaveLackedADescriptorIsMadeAgain) {
    const DWORD first = Address(10, 0, 0, 1);
    struct Case {
        DWORD error;
        int calls;
        BOOL done;
        const char* name;
    };
    const Case cases[] = {
        {WSATRY_AGAIN, 2, TRUE, "again-1"},
        {WSANO_RECOVERY, 2, TRUE, "again-1"},
        {WSAHOST_NOT_FOUND, 1, FALSE, ""},
        {0, 1, TRUE, "again-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CMemHopWindow window;
        auto lookup = std::make_shared<CSecondTimeLookup>(c.error);
        CHopReporter reporter(&window, lookup);
        const std::shared_ptr<CHopWork> work = reporter.GetHopWork();
        ASSERT_NE(work, nullptr);
        EXPECT_EQ(work->DoHopWork(1, first, FALSE), c.done);
        EXPECT_EQ(lookup->Calls(first), c.calls);
        HOPINFO hop = AnsweredHop(first, 1, 2, 3);
        EXPECT_TRUE(reporter.OnHop(1, &hop));
        EXPECT_EQ(window.m_table.RowCells(0)[4], c.name);
    }
    // The last try, which the engine makes once the trace's probes are over.
    CMemHopWindow window;
    auto lookup = std::make_shared<CSecondTimeLookup>(WSAHOST_NOT_FOUND);
    CHopReporter reporter(&window, lookup);
    const std::shared_ptr<CHopWork> work = reporter.GetHopWork();
    EXPECT_FALSE(work->DoHopWork(1, first, FALSE));
    EXPECT_TRUE(work->DoHopWork(1, first, TRUE));
    HOPINFO hop = AnsweredHop(first, 1, 2, 3);
    EXPECT_TRUE(reporter.OnHop(1, &hop));
    EXPECT_EQ(window.m_table.RowCells(0)[4], "again-1");
}

}  // namespace
