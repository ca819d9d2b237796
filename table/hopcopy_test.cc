// SPDX-License-Identifier: MIT
// The hop table as clipboard text: which rows, in which order, and the run's line above them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "table/hopcopy.h"
#include "table/hopsort.h"
#include "table/memtable.h"

namespace {

// One line of copied text: the fields, one for each of the table's columns (those not given
// empty), separated by tabs, and the line's end.
std::string Line(const std::vector<std::string>& fields, const char* newline) {
    std::string line;
    for (int column = 0; column < kHopColumnCount; ++column) {
        if (column > 0) {
            line += '\t';
        }
        if (static_cast<size_t>(column) < fields.size()) {
            line += fields[static_cast<size_t>(column)];
        }
    }
    return line + newline;
}

// The line of the column titles.
std::string Titles(const char* newline) {
    std::vector<std::string> titles;
    for (const HOPCOLUMN& column : kHopColumns) {
        titles.push_back(column.pszTitle);
    }
    return Line(titles, newline);
}

class HopCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The run's time is local time; a fixed zone makes it one text.
#ifdef _WIN32
        _putenv_s("TZ", "UTC");
        _tzset();
#else
        setenv("TZ", "UTC", 1);
        tzset();
#endif
        SetupHopColumns(m_table);
        m_run = NoHopRun();
        std::strcpy(m_run.szHost, "dest.lumivane.test");
        const unsigned char octets[4] = {198, 18, 0, 6};
        std::memcpy(&m_run.dwAddress, octets, sizeof m_run.dwAddress);
        m_run.tStarted = 1797771909;  // 2026-12-20 13:05:09 UTC
    }

    void AddHop(const char* hop, const char* name, const char* address, UINT state = 0) {
        m_table.AppendRow({hop, "1", "2", "3", name, address}, 0, state);
    }

    CMemHopTable m_table;
    HOPRUNINFO m_run;
};

TEST_F(HopCopyTest, WithoutSelectionCopiesEveryRowInTheTablesOrder) {
    AddHop("3", "dest.lumivane.test", "198.18.0.6");
    AddHop("1", "", "198.18.0.1");
    AddHop("2", "r2.lumivane.test", "198.18.0.2");
    EXPECT_EQ(FormatHopRowsText(m_table, m_run, "\n"),
              std::string("dest.lumivane.test\t198.18.0.6\t2026-12-20 13:05:09\n") + Titles("\n") +
                  Line({"3", "1", "2", "3", "dest.lumivane.test", "198.18.0.6"}, "\n") +
                  Line({"1", "1", "2", "3", "", "198.18.0.1"}, "\n") +
                  Line({"2", "1", "2", "3", "r2.lumivane.test", "198.18.0.2"}, "\n"));
}

TEST_F(HopCopyTest, WithASelectionCopiesOnlyTheSelectedRows) {
    AddHop("3", "c", "198.18.0.3", LVIS_SELECTED);
    AddHop("2", "b", "198.18.0.2", LVIS_FOCUSED);
    AddHop("1", "a", "198.18.0.1", LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(FormatHopRowsText(m_table, m_run, "\r\n"),
              std::string("dest.lumivane.test\t198.18.0.6\t2026-12-20 13:05:09\r\n") +
                  Titles("\r\n") + Line({"3", "1", "2", "3", "c", "198.18.0.3"}, "\r\n") +
                  Line({"1", "1", "2", "3", "a", "198.18.0.1"}, "\r\n"));
}

TEST_F(HopCopyTest, AfterASortTheRowsComeInTheirNewOrder) {
    AddHop("2", "b", "198.18.0.2");
    AddHop("10", "j", "198.18.0.10");
    AddHop("1", "a", "198.18.0.1");
    CHopSortState sort;
    sort.OnHeaderClick(m_table, 0);
    std::string text = FormatHopRowsText(m_table, m_run, "\n");
    // Each row's line, then the start of the next; built by appending, since a literal put
    // before a string trips GCC 12's false overlapping-copy warning in the optimised build.
    const std::string first =
        std::string("\n").append(Line({"1", "1", "2", "3", "a", "198.18.0.1"}, "\n")).append("2\t");
    const std::string second = std::string("\n")
                                   .append(Line({"2", "1", "2", "3", "b", "198.18.0.2"}, "\n"))
                                   .append("10\t");
    EXPECT_NE(text.find(first), std::string::npos) << text;
    EXPECT_NE(text.find(second), std::string::npos) << text;
}

// A host text pasted with a tab or a line break in it, or a reverse name with one, must not
// break the lines into more fields or more rows than the table has.
TEST_F(HopCopyTest, TabsAndLineBreaksInsideAFieldBecomeSpaces) {
    std::strcpy(m_run.szHost, "dest\tlumivane\r\ntest");
    AddHop("1", "odd\tname\n", "198.18.0.1");
    EXPECT_EQ(FormatHopRowsText(m_table, m_run, "\n"),
              std::string("dest lumivane  test\t198.18.0.6\t2026-12-20 13:05:09\n") + Titles("\n") +
                  Line({"1", "1", "2", "3", "odd name ", "198.18.0.1"}, "\n"));
}

// Before the first run, and for a host that did not resolve, the first line keeps its three
// fields with the unknown ones empty.
TEST_F(HopCopyTest, AnUnknownAddressOrTimeIsAnEmptyField) {
    m_run.dwAddress = INADDR_NONE;
    EXPECT_EQ(FormatHopRowsText(m_table, m_run, "\n"),
              std::string("dest.lumivane.test\t\t2026-12-20 13:05:09\n") + Titles("\n"));
    EXPECT_EQ(FormatHopRowsText(m_table, NoHopRun(), "\n"), std::string("\t\t\n") + Titles("\n"));
}

// The host field holds 255 bytes at most, but a host buffer without its NUL is still read only
// to its end.
TEST_F(HopCopyTest, AHostBufferWithoutItsEndIsReadToItsSize) {
    std::memset(m_run.szHost, 'h', sizeof m_run.szHost);
    std::string text = FormatHopRowsText(m_table, m_run, "\n");
    EXPECT_EQ(text.substr(0, text.find('\t')), std::string(sizeof m_run.szHost, 'h'));
}

}  // namespace
