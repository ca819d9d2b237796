// SPDX-License-Identifier: MIT
// The main window tracing the test network (scripts/testnet.sh) from its client namespace,
// through the real engine and the real echo service: rows arrive one by one at the top, with
// the hop number, the times, the names from the client's hosts file and the addresses, and a
// hop that does not answer every probe has no row.
//
// Run inside the network: scripts/testnet.sh run --variant silent-hop -- trace_test
// Without the network's variables it skips.
#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/qt/hopdialog.h"
#include "res/resource.h"

namespace {

QStringList Variable(const char* name) {
    return qEnvironmentVariable(name).split(' ', Qt::SkipEmptyParts);
}

QStringList Row(QTreeWidget* list, int row) {
    QStringList cells;
    for (int c = 0; c < kHopColumnCount; ++c) {
        cells << list->topLevelItem(row)->text(c);
    }
    return cells;
}

}  // namespace

class CTraceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (Variable("LUMIVANE_TESTNET_HOPS").isEmpty()) {
            QSKIP("not inside the test network (run through scripts/testnet.sh run)");
        }
    }

    void tracesTheTestNetwork();
    void unresolvableHostLeavesTheTableEmpty();
};

void CTraceTest::tracesTheTestNetwork() {
    const QStringList hops = Variable("LUMIVANE_TESTNET_HOPS");
    const QStringList names = Variable("LUMIVANE_TESTNET_NAMES");
    const QStringList silent = Variable("LUMIVANE_TESTNET_SILENT");
    QCOMPARE(names.size(), hops.size());
    QVERIFY2(!silent.isEmpty(), "the network needs a silent hop for this test");

    CHopDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidget* list = qobject_cast<QTreeWidget*>(dialog.GetDlgItem(IDC_HOPLIST));
    QLineEdit* host = qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_HOSTNAME));

    // The top row each time one arrives, read once the request that inserted it is done.
    QList<QStringList> arrivals;
    QList<int> counts;
    connect(list->model(), &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex&, int first, int) {
                QCOMPARE(first, 0);
                QTimer::singleShot(0, this, [&] {
                    arrivals << Row(list, 0);
                    counts << list->topLevelItemCount();
                });
            });

    host->setFocus();
    QTest::keyClicks(host, qEnvironmentVariable("LUMIVANE_TESTNET_DEST_NAME"));
    QTest::keyClick(host, Qt::Key_Return);
    QVERIFY(!dialog.GetDlgItem(IDC_START)->isEnabled());
    // The silent hop costs one probe's full time-out, kRunTimeoutMs.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.GetDlgItem(IDC_START)->isEnabled(),
                             static_cast<int>(kRunTimeoutMs) + 60000);
    QTest::qWait(10);

    QList<QStringList> expected;
    for (int i = 0; i < hops.size(); ++i) {
        const QString hop = QString::number(i + 1);
        if (silent.contains(hop)) {
            continue;
        }
        expected << QStringList({hop, hops[i], names[i] == "-" ? QString() : names[i]});
    }
    QCOMPARE(arrivals.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QStringList& row = arrivals[i];
        const QString what = QStringLiteral("arrival %1: %2").arg(i).arg(row.join(' '));
        QVERIFY2(counts[i] == i + 1, qPrintable(what));
        QVERIFY2(row[0] == expected[i][0], qPrintable(what));
        QVERIFY2(row[5] == expected[i][1], qPrintable(what));
        QVERIFY2(row[4] == expected[i][2], qPrintable(what));
        bool ok = false;
        const int min = row[1].toInt(&ok), avg = row[2].toInt(), max = row[3].toInt();
        QVERIFY2(ok && min <= avg && avg <= max && max < 1000, qPrintable(what));
    }
    // Newest first: the table reads from the destination down to hop 1.
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(Row(list, i).value(0), expected[expected.size() - 1 - i][0]);
    }
}

// A name that no hosts line and no name server knows ends the run at once, with no row and no
// message.
void CTraceTest::unresolvableHostLeavesTheTableEmpty() {
    CHopDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_HOSTNAME))->setText("nowhere.lumivane.test");
    QTest::mouseClick(dialog.GetDlgItem(IDC_START), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.GetDlgItem(IDC_START)->isEnabled(), 20000);
    QTreeWidget* list = qobject_cast<QTreeWidget*>(dialog.GetDlgItem(IDC_HOPLIST));
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(dialog.isVisible());
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QVERIFY2(window == &dialog || !window->isVisible(), "a message or another window opened");
    }
}

QTEST_MAIN(CTraceTest)
#include "trace_test.moc"
