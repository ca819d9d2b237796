// SPDX-License-Identifier: MIT
// The Qt list adapter of the hop table, held against the in-memory table that the hop table's
// own tests use: the same operations must leave both with the same rows, texts and marks.
#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <random>
#include <string>
#include <vector>

#include "app/qt/qthoptable.h"
#include "table/hopsort.h"
#include "table/memtable.h"

namespace {

const UINT kSwapMask = 0xFF0F;

// Compares every row of the two tables: texts, image, item data and the state under the mask a
// row exchange carries.
bool SameRows(const CQtHopTable& qt, const CMemHopTable& mem, QString* why) {
    if (qt.GetItemCount() != mem.GetItemCount() || qt.GetColumnCount() != mem.GetColumnCount()) {
        *why = QStringLiteral("%1 x %2 rows/columns, expected %3 x %4")
                   .arg(qt.GetItemCount())
                   .arg(qt.GetColumnCount())
                   .arg(mem.GetItemCount())
                   .arg(mem.GetColumnCount());
        return false;
    }
    for (int r = 0; r < mem.GetItemCount(); ++r) {
        for (int c = 0; c < mem.GetColumnCount(); ++c) {
            if (qt.GetItemText(r, c) != mem.GetItemText(r, c)) {
                *why = QStringLiteral("row %1 cell %2: '%3', expected '%4'")
                           .arg(r)
                           .arg(c)
                           .arg(QString::fromStdString(qt.GetItemText(r, c)),
                                QString::fromStdString(mem.GetItemText(r, c)));
                return false;
            }
        }
        int qi = 0, mi = 0;
        LPARAM qd = 0, md = 0;
        UINT qs = 0, ms = 0;
        qt.GetItemAttributes(r, kSwapMask, &qi, &qd, &qs);
        mem.GetItemAttributes(r, kSwapMask, &mi, &md, &ms);
        if (qi != mi || qd != md || qs != ms) {
            *why = QStringLiteral("row %1: image %2 data %3 state %4, expected %5 %6 %7")
                       .arg(r)
                       .arg(qi)
                       .arg(qd)
                       .arg(qs, 0, 16)
                       .arg(mi)
                       .arg(md)
                       .arg(ms, 0, 16);
            return false;
        }
    }
    return true;
}

HOPROW MakeRow(std::mt19937& random, DWORD hop) {
    HOPROW row = {};
    row.dwHop = hop;
    row.dwMin = random() % 50;
    row.dwAvg = row.dwMin + random() % 20;
    row.dwMax = row.dwAvg + random() % 20;
    const char* names[] = {"", "a.example", "B.example", "9.example", "日本.example"};
    std::snprintf(row.szHostName, sizeof row.szHostName, "%s", names[random() % 5]);
    std::snprintf(row.szAddress, sizeof row.szAddress, "%u.%u.0.1",
                  static_cast<unsigned>(random() % 4 * 60), static_cast<unsigned>(hop));
    return row;
}

}  // namespace

class CQtHopTableTest : public QObject {
    Q_OBJECT

private slots:
    void behavesLikeTheInMemoryTable();
    void sortsLikeTheInMemoryTable();
    void selectionAndFocusAreTheWidgets();
};

// Single operations, including those on rows and cells that do not exist, give the same
// results and leave the same contents.
void CQtHopTableTest::behavesLikeTheInMemoryTable() {
    QTreeWidget list;
    list.setColumnCount(0);
    CQtHopTable qt(&list);
    CMemHopTable mem;
    QString why;

    // A row before any column keeps its first cell when the first column arrives.
    QCOMPARE(qt.InsertItem(0, "early", 3), mem.InsertItem(0, "early", 3));
    QCOMPARE(qt.SetItemText(0, 0, "first"), mem.SetItemText(0, 0, "first"));
    QCOMPARE(qt.InsertColumn(0, "A", LVCFMT_LEFT, 40), mem.InsertColumn(0, "A", LVCFMT_LEFT, 40));
    QCOMPARE(qt.InsertColumn(5, "C", LVCFMT_LEFT, 60), mem.InsertColumn(5, "C", LVCFMT_LEFT, 60));
    QVERIFY2(SameRows(qt, mem, &why), qPrintable(why));

    struct Insert {
        int at;
        const char* text;
    };
    for (Insert insert :
         {Insert{0, "top"}, Insert{99, "appended"}, Insert{1, "second"}, Insert{-1, "refused"}}) {
        QCOMPARE(qt.InsertItem(insert.at, insert.text, 0),
                 mem.InsertItem(insert.at, insert.text, 0));
    }
    QCOMPARE(qt.InsertItem(0, nullptr, 0), mem.InsertItem(0, nullptr, 0));
    struct Cell {
        int item, subItem;
    };
    for (Cell cell : {Cell{0, 1}, Cell{3, 1}, Cell{4, 0}, Cell{-1, 0}, Cell{0, 2}, Cell{0, -1}}) {
        QCOMPARE(qt.SetItemText(cell.item, cell.subItem, "set"),
                 mem.SetItemText(cell.item, cell.subItem, "set"));
        QCOMPARE(qt.GetItemText(cell.item, cell.subItem), mem.GetItemText(cell.item, cell.subItem));
    }
    QVERIFY2(SameRows(qt, mem, &why), qPrintable(why));

    // A column inserted between others moves the cells to its right.
    QCOMPARE(qt.InsertColumn(1, "B", LVCFMT_LEFT, 50), mem.InsertColumn(1, "B", LVCFMT_LEFT, 50));
    QVERIFY2(SameRows(qt, mem, &why), qPrintable(why));
    QCOMPARE(list.headerItem()->text(1), QStringLiteral("B"));
    QCOMPARE(list.headerItem()->text(2), QStringLiteral("C"));
    QCOMPARE(list.header()->sectionSize(2), 60);

    for (int item : {0, 2, 7, -1}) {
        QCOMPARE(qt.SetItemAttributes(item, 0xFFFF, 5, 1234, LVIS_CUT | 0x0300),
                 mem.SetItemAttributes(item, 0xFFFF, 5, 1234, LVIS_CUT | 0x0300));
    }
    int image = 0;
    LPARAM data = 0;
    UINT state = 0;
    QCOMPARE(qt.GetItemAttributes(9, 0xFFFF, &image, &data, &state), FALSE);
    QVERIFY2(SameRows(qt, mem, &why), qPrintable(why));

    QVERIFY(qt.DeleteAllItems());
    QVERIFY(mem.DeleteAllItems());
    QCOMPARE(qt.GetItemCount(), 0);
    QCOMPARE(qt.GetColumnCount(), 3);
}

// Header clicks on many tables with marked rows sort the widget exactly as they sort the
// in-memory table: same order, and the marks travel with their rows.
void CQtHopTableTest::sortsLikeTheInMemoryTable() {
    std::mt19937 random(20240601);
    for (int round = 0; round < 40; ++round) {
        QTreeWidget list;
        list.setColumnCount(0);
        list.setSelectionMode(QAbstractItemView::ExtendedSelection);
        CQtHopTable qt(&list);
        CMemHopTable mem;
        SetupHopColumns(qt);
        SetupHopColumns(mem);
        const int rows = static_cast<int>(random() % 31);
        for (int hop = 1; hop <= rows; ++hop) {
            HOPROW row = MakeRow(random, static_cast<DWORD>(hop));
            InsertHopRow(qt, row);
            InsertHopRow(mem, row);
        }
        // Some rows selected, one focused, some with other marks and item data.
        for (int r = 0; r < rows; ++r) {
            UINT state =
                (random() % 3 == 0 ? LVIS_SELECTED : 0) | (random() % 4 == 0 ? LVIS_CUT : 0);
            if (r == rows / 2) {
                state |= LVIS_FOCUSED;
            }
            qt.SetItemAttributes(r, kSwapMask, 0, r * 10, state);
            mem.SetItemAttributes(r, kSwapMask, 0, r * 10, state);
        }
        CHopSortState qtSort, memSort;
        QString why;
        QVERIFY2(SameRows(qt, mem, &why),
                 qPrintable(QStringLiteral("round %1: ").arg(round) + why));
        for (int click = 0; click < 6; ++click) {
            int column = static_cast<int>(random() % kHopColumnCount);
            qtSort.OnHeaderClick(qt, column);
            memSort.OnHeaderClick(mem, column);
            QVERIFY2(SameRows(qt, mem, &why),
                     qPrintable(QStringLiteral("round %1, click %2 on column %3: ")
                                    .arg(round)
                                    .arg(click)
                                    .arg(column) +
                                why));
        }
    }
}

// What the user selects in the widget, and its current row, are the rows' selected and focused
// marks.
void CQtHopTableTest::selectionAndFocusAreTheWidgets() {
    QTreeWidget list;
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    CQtHopTable qt(&list);
    SetupHopColumns(qt);
    for (int i = 0; i < 3; ++i) {
        qt.InsertItem(0, "row", 0);
    }
    list.topLevelItem(1)->setSelected(true);
    list.setCurrentItem(list.topLevelItem(2), 0, QItemSelectionModel::NoUpdate);
    const UINT expected[3] = {0, LVIS_SELECTED, LVIS_FOCUSED};
    for (int r = 0; r < 3; ++r) {
        int image = 0;
        LPARAM data = 0;
        UINT state = 0;
        QVERIFY(qt.GetItemAttributes(r, kSwapMask, &image, &data, &state));
        QCOMPARE(state, expected[r]);
    }
    qt.SetItemAttributes(0, LVIS_FOCUSED | LVIS_SELECTED, 0, 0, LVIS_FOCUSED | LVIS_SELECTED);
    QCOMPARE(list.currentItem(), list.topLevelItem(0));
    QVERIFY(list.topLevelItem(0)->isSelected());
    QVERIFY(list.topLevelItem(1)->isSelected());
    qt.SetItemAttributes(0, LVIS_FOCUSED, 0, 0, 0);
    QCOMPARE(list.currentItem(), nullptr);
}

QTEST_MAIN(CQtHopTableTest)
#include "qthoptable_test.moc"
