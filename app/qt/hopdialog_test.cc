// SPDX-License-Identifier: MIT
// The main window and the run, with the real engine tracing through a scripted echo service
// (tests/fakes), so that a test decides what every hop answers and when (app/run/run_testing.h).
//
// Every scripted answer comes from 127.0.0.1, whose name the hosts file gives ("localhost"),
// and every destination is a dotted address: no test makes a name lookup leave the machine.
#include <arpa/inet.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/hopdialog.h"
#include "app/qt/versiondialog.h"
#include "app/run/hoprun.h"
#include "app/run/run_testing.h"
#include "res/resource.h"
#include "res/windefs.h"

namespace {

QWidget* Item(CHopDialog& dialog, int id) {
    return dialog.GetDlgItem(id);
}

QTreeWidget* List(CHopDialog& dialog) {
    return qobject_cast<QTreeWidget*>(dialog.GetDlgItem(IDC_HOPLIST));
}

bool IsIdle(CHopDialog& dialog) {
    return Item(dialog, IDC_START)->isEnabled();
}

QStringList Strings(const std::vector<std::string>& texts) {
    QStringList strings;
    for (const std::string& text : texts) {
        strings << QString::fromStdString(text);
    }
    return strings;
}

QStringList Row(CHopDialog& dialog, int row) {
    QStringList cells;
    QTreeWidgetItem* item = List(dialog)->topLevelItem(row);
    for (int c = 0; item != nullptr && c < kHopColumnCount; ++c) {
        cells << item->text(c);
    }
    return cells;
}

// The hop numbers of the table's rows, top to bottom.
QStringList HopColumn(CHopDialog& dialog, int column = 0) {
    QStringList hops;
    for (int i = 0; i < List(dialog)->topLevelItemCount(); ++i) {
        hops << List(dialog)->topLevelItem(i)->text(column);
    }
    return hops;
}

QAction* CloseItem(CHopDialog& dialog) {
    return dialog.GetSystemMenu()->actions().value(0);
}

QAction* VersionItem(CHopDialog& dialog) {
    return dialog.GetSystemMenu()->actions().value(2);
}

void StartRun(CHopDialog& dialog, const QString& host = QStringLiteral("127.0.0.2")) {
    qobject_cast<QLineEdit*>(Item(dialog, IDC_HOSTNAME))->setText(host);
    QTest::mouseClick(Item(dialog, IDC_START), Qt::LeftButton);
}

bool ShowWindow(QWidget* window) {
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// Starts a run whose first probe of hop `ttl` the gate holds, and waits until it is held.
bool StartHeldRun(CHopDialog& dialog, int ttl) {
    g_gate.HoldAt(ttl);
    StartRun(dialog);
    return QTest::qWaitFor([] { return g_gate.IsWaiting(); });
}

void ClickHeader(CHopDialog& dialog, int column) {
    QHeaderView* header = List(dialog)->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
}

}  // namespace

class CHopDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        g_gate.Open();
        ScriptPath(3);
    }
    void cleanup() { g_gate.Open(); }

    void startUp();
    void enterStartsARun_data();
    void enterStartsARun();
    void enterDuringARunIsIgnored();
    void runThroughTheWindow();
    void closeBoxFocusAndRunLineFollowARun_data();
    void closeBoxFocusAndRunLineFollowARun();
    void closing_data();
    void closing();
    void hostTextIsTheFieldsWholeTextInUtf8();
    void headerClicks();
    void headerClickDuringARun();
    void copyKeysPutTheRowsOnTheClipboard();
    void systemMenu();
    void versionBox();
    void versionBoxWhileBusy();
    void endRequestClosesTheVersionBoxToo();
};

// The window as it opens: caption, frame, place and size, the controls by id in tab order with
// no default button, the hop table's columns, no sort yet, the icon and the system menu.
void CHopDialogTest::startUp() {
    CHopDialog dialog;
    QVERIFY(dialog.IsCreated());
    QVERIFY(ShowWindow(&dialog));

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Lumivane Version1.00"));
    Qt::WindowFlags flags = dialog.windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);  // A window of its own, on the task bar.
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(dialog.pos(), QPoint(0, 0));
    const DIALOGBASEUNITS& units = dialog.GetBaseUnits();
    QCOMPARE(dialog.size(), QSize(MulDiv(320, units.cx, 4), MulDiv(200, units.cy, 8)));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

    QLineEdit* host = qobject_cast<QLineEdit*>(Item(dialog, IDC_HOSTNAME));
    QPushButton* start = qobject_cast<QPushButton*>(Item(dialog, IDC_START));
    QPushButton* close = qobject_cast<QPushButton*>(Item(dialog, IDCANCEL));
    QTreeWidget* list = List(dialog);
    QVERIFY(host && start && close && list);
    QCOMPARE(host->text(), QString());
    QCOMPARE(start->text(), QStringLiteral("実行"));
    QCOMPARE(close->text(), QStringLiteral("閉じる"));
    for (QPushButton* button : {start, close}) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    QCOMPARE(host->geometry(), MapDialogRect(units, 7, 7, 200, 14));
    QCOMPARE(start->geometry(), MapDialogRect(units, 211, 7, 50, 14));
    QCOMPARE(close->geometry(), MapDialogRect(units, 263, 7, 50, 14));
    QCOMPARE(list->geometry(), MapDialogRect(units, 7, 23, 306, 170));

    // Tab order: host field, Start, Close and round again; the table is no tab stop.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(host));
    QCOMPARE(host->nextInFocusChain(), static_cast<QWidget*>(start));
    QVERIFY(start->focusPolicy() & Qt::TabFocus);
    QVERIFY(close->focusPolicy() & Qt::TabFocus);
    QVERIFY(!(list->focusPolicy() & Qt::TabFocus));
    QTest::keyClick(host, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(start));
    QTest::keyClick(start, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(close));
    QTest::keyClick(close, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(host));

    // The column table's columns, whose own test holds their titles and widths; every one is
    // left-aligned.
    QCOMPARE(list->header()->count(), kHopColumnCount);
    for (int c = 0; c < kHopColumnCount; ++c) {
        QCOMPARE(list->headerItem()->text(c), QString::fromUtf8(kHopColumns[c].pszTitle));
        QCOMPARE(list->header()->sectionSize(c), kHopColumns[c].nWidth);
        QCOMPARE(list->headerItem()->textAlignment(c) & Qt::AlignHorizontal_Mask,
                 int(Qt::AlignLeft));
    }
    QVERIFY(list->header()->sectionsClickable());
    QVERIFY(!list->isSortingEnabled());
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(dialog.m_nSortColumn, -1);
    QCOMPARE(dialog.m_bSortAscending, FALSE);

    const QList<QSize> sizes = dialog.windowIcon().availableSizes();
    QVERIFY2(sizes.contains(QSize(32, 32)) && sizes.contains(QSize(16, 16)),
             qPrintable(QStringLiteral("%1 icon sizes").arg(sizes.size())));
    QVERIFY(!dialog.m_hIcon.isNull());
    QVERIFY(IsIdle(dialog));
}

void CHopDialogTest::enterStartsARun_data() {
    QTest::addColumn<int>("focus");  // A control id.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("starts");
    const int none = Qt::NoModifier;
    QTest::newRow("Enter in the host field") << IDC_HOSTNAME << int(Qt::Key_Return) << none << true;
    QTest::newRow("Enter in the table") << IDC_HOPLIST << int(Qt::Key_Return) << none << true;
    QTest::newRow("Enter on Start") << IDC_START << int(Qt::Key_Return) << none << true;
    QTest::newRow("Enter on Close")
        << static_cast<int>(IDCANCEL) << int(Qt::Key_Return) << none << true;
    QTest::newRow("keypad Enter") << IDC_HOSTNAME << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                  << true;
    QTest::newRow("Shift+Enter") << IDC_HOSTNAME << int(Qt::Key_Return) << int(Qt::ShiftModifier)
                                 << false;
    QTest::newRow("Ctrl+Enter on Close")
        << static_cast<int>(IDCANCEL) << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
    QTest::newRow("Alt+Enter") << IDC_HOPLIST << int(Qt::Key_Return) << int(Qt::AltModifier)
                               << false;
}

// Enter starts a run from whichever control has the focus and never closes the window; with
// Shift, Ctrl or Alt it is not the key table's Enter, and nothing starts.
void CHopDialogTest::enterStartsARun() {
    QFETCH(int, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, starts);
    CHopDialog dialog;
    QVERIFY(ShowWindow(&dialog));
    qobject_cast<QLineEdit*>(Item(dialog, IDC_HOSTNAME))->setText("127.0.0.2");
    QWidget* target = Item(dialog, focus);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(IsIdle(dialog), !starts);
    QTRY_VERIFY(IsIdle(dialog));
    QTest::qWait(starts ? 0 : 50);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(List(dialog)->topLevelItemCount(), starts ? 3 : 0);
    QCOMPARE(static_cast<int>(scripted::Requests().size()), starts ? CallsOfOneRun(3) : 0);
}

// A Start command while a run is in progress changes nothing: the run goes on alone.
void CHopDialogTest::enterDuringARunIsIgnored() {
    CHopDialog dialog;
    QVERIFY(ShowWindow(&dialog));
    QVERIFY(StartHeldRun(dialog, 2));
    // Hop 1 is probed side by side with the held hop 2; its row follows.
    QTRY_COMPARE(List(dialog)->topLevelItemCount(), 1);

    QTest::keyClick(List(dialog), Qt::Key_Return);
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTest::qWait(50);
    QCOMPARE(List(dialog)->topLevelItemCount(), 1);
    QVERIFY(!IsIdle(dialog));

    g_gate.Open();
    QTRY_VERIFY(IsIdle(dialog));
    QCOMPARE(HopColumn(dialog), QStringList({"3", "2", "1"}));
    QCOMPARE(static_cast<int>(scripted::Requests().size()), CallsOfOneRun(3));
    QCOMPARE(scripted::OpenHandles(), 0);
}

// A run through the window's own controls, which the shared run's tests hold to the run's
// rules with a window of their own: busy, the Close item greyed and the host field, Start and
// Close disabled, in that order, with the table and the version item still usable; each
// answered hop's row in the list, whole and newest on top, while the run goes on; idle again,
// all of them enabled, when it ends. A new run clears the rows, sorted or not, before its own
// arrive.
void CHopDialogTest::runThroughTheWindow() {
    CHopDialog dialog;
    QVERIFY(ShowWindow(&dialog));

    // Records the order in which the four switch.
    QStringList order;
    connect(CloseItem(dialog), &QAction::changed, this, [&] {
        if (!order.contains("close item")) {
            order << "close item";
        }
    });
    struct CEnabledSpy : QObject {
        QStringList* order;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::EnabledChange) {
                *order << watched->objectName();
            }
            return false;
        }
    } spy;
    spy.order = &order;
    const std::pair<int, const char*> controls[] = {
        {IDC_HOSTNAME, "host"}, {IDC_START, "start"}, {static_cast<int>(IDCANCEL), "close"}};
    for (const auto& [id, name] : controls) {
        Item(dialog, id)->setObjectName(name);
        Item(dialog, id)->installEventFilter(&spy);
    }

    g_gate.HoldAt(3);
    StartRun(dialog);
    QCOMPARE(order, QStringList({"close item", "host", "start", "close"}));
    for (const auto& control : controls) {
        QVERIFY2(!Item(dialog, control.first)->isEnabled(), control.second);
    }
    QVERIFY(!CloseItem(dialog)->isEnabled());
    QVERIFY(List(dialog)->isEnabled());
    QVERIFY(VersionItem(dialog)->isEnabled());

    // With the last answering hop held, the rows before it are there.
    QTRY_VERIFY(g_gate.IsWaiting());
    QTRY_COMPARE(List(dialog)->topLevelItemCount(), 2);
    for (int hop = 1; hop <= 2; ++hop) {
        QCOMPARE(Row(dialog, 2 - hop), Strings(ScriptedRowCells(hop)));
    }
    QVERIFY(!IsIdle(dialog));
    g_gate.Open();
    QTRY_VERIFY(IsIdle(dialog));
    for (const auto& control : controls) {
        QVERIFY2(Item(dialog, control.first)->isEnabled(), control.second);
    }
    QVERIFY(CloseItem(dialog)->isEnabled());
    for (const auto& control : controls) {
        Item(dialog, control.first)->removeEventFilter(&spy);
    }
    QCOMPARE(HopColumn(dialog), QStringList({"3", "2", "1"}));

    ClickHeader(dialog, 0);
    QCOMPARE(HopColumn(dialog), QStringList({"1", "2", "3"}));
    ScriptPath(2);
    g_gate.HoldAt(1);
    StartRun(dialog);
    QCOMPARE(List(dialog)->topLevelItemCount(), 0);
    g_gate.Open();
    QTRY_VERIFY(IsIdle(dialog));
    QCOMPARE(HopColumn(dialog), QStringList({"2", "1"}));
}

void CHopDialogTest::closeBoxFocusAndRunLineFollowARun_data() {
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Enter in the host field") << false;
    QTest::newRow("a click on Start") << true;
}

// While a run is busy the native window announces no close button, on the same window; when it
// ends the close button is back and the control that started the run has the focus again. The
// run's host as typed, its address and its start are what copied rows will say.
void CHopDialogTest::closeBoxFocusAndRunLineFollowARun() {
    QFETCH(bool, byButton);
    CHopDialog dialog;
    QVERIFY(ShowWindow(&dialog));
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWindow* window = dialog.windowHandle();
    const WId id = dialog.winId();
    QVERIFY(window->flags() & Qt::WindowCloseButtonHint);

    QLineEdit* host = qobject_cast<QLineEdit*>(Item(dialog, IDC_HOSTNAME));
    QWidget* starter = byButton ? Item(dialog, IDC_START) : host;
    const time_t before = std::time(nullptr);
    g_gate.HoldAt(2);
    host->setFocus();
    QTest::keyClicks(host, QStringLiteral("127.0.0.2"));
    if (byButton) {
        QTest::mouseClick(starter, Qt::LeftButton);
    } else {
        QTest::keyClick(host, Qt::Key_Return);
    }
    QTRY_VERIFY(g_gate.IsWaiting());
    QVERIFY(!IsIdle(dialog));
    QVERIFY(!(window->flags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(dialog.windowHandle(), window);
    QCOMPARE(dialog.winId(), id);
    QVERIFY(dialog.isVisible());
    const HOPRUNINFO run = dialog.GetRunInfo();
    QCOMPARE(QString::fromUtf8(run.szHost), QStringLiteral("127.0.0.2"));
    QCOMPARE(run.dwAddress, inet_addr("127.0.0.2"));
    QVERIFY(run.tStarted >= before && run.tStarted <= std::time(nullptr));

    g_gate.Open();
    QTRY_VERIFY(IsIdle(dialog));
    QVERIFY(window->flags() & Qt::WindowCloseButtonHint);
    QCOMPARE(dialog.winId(), id);
    QTRY_COMPARE(QApplication::focusWidget(), starter);
}

void CHopDialogTest::closing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("closes");
    for (const char* how : {"close box", "system menu", "Close button", "Escape"}) {
        QTest::addRow("%s, idle", how) << QString(how) << false << true;
        // Escape is the dialog's cancel, which nothing in the busy state blocks.
        QTest::addRow("%s, busy", how) << QString(how) << true << (QString(how) == "Escape");
    }
}

// Every way of closing closes the idle window; while busy, only Escape does. However the window
// goes during a run, it lets the worker go instead of waiting for it (the probe is still held
// when the window is gone), and the worker ends on its own once the probe is answered; the
// shared run's tests hold what the worker does then.
void CHopDialogTest::closing() {
    QFETCH(QString, how);
    QFETCH(bool, busy);
    QFETCH(bool, closes);
    auto dialog = std::make_unique<CHopDialog>();
    std::shared_ptr<CWindowLink> link = dialog->GetWindowLink();
    QVERIFY(ShowWindow(dialog.get()));
    std::shared_ptr<CTraceRun> run;
    if (busy) {
        QVERIFY(StartHeldRun(*dialog, 2));
        // Hop 1 reported in full, so that the worker's next notification is the held probe's: it
        // cannot end before the gate opens.
        QTRY_COMPARE(List(*dialog)->topLevelItemCount(), 1);
        run = dialog->GetCurrentRun();
    }
    if (how == "close box") {
        dialog->close();
    } else if (how == "system menu") {
        CloseItem(*dialog)->trigger();
    } else if (how == "Close button") {
        QTest::mouseClick(Item(*dialog, IDCANCEL), Qt::LeftButton);
    } else {
        QTest::keyClick(List(*dialog), Qt::Key_Escape);
    }
    QCOMPARE(dialog->isVisible(), !closes);
    if (closes) {
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!link->IsOpen());
    }
    dialog.reset();
    if (busy) {
        // A window that had waited for its worker would only be gone once the gate gave up.
        QVERIFY(g_gate.IsWaiting());
        QVERIFY(!run->HasWorkerEnded());
    }
    g_gate.Open();
    if (busy) {
        QTRY_VERIFY(run->HasWorkerEnded());
    }
}

// The run gets the host field's whole text, in UTF-8, and cuts it itself (the shared run's tests
// hold the cut): characters of three bytes past the 255th byte arrive whole.
void CHopDialogTest::hostTextIsTheFieldsWholeTextInUtf8() {
    CHopDialog dialog;
    const QString text = QString("a") + QString(100, QChar(0x65E5));  // 日, three bytes each.
    qobject_cast<QLineEdit*>(Item(dialog, IDC_HOSTNAME))->setText(text);
    QCOMPARE(QByteArray::fromStdString(dialog.GetHostText()), text.toUtf8());
}

// The first click on a header sorts ascending, the next on the same header descending, a click
// on another header ascending again.
void CHopDialogTest::headerClicks() {
    CHopDialog dialog;
    QVERIFY(ShowWindow(&dialog));
    ScriptPath(5);
    StartRun(dialog);
    QTRY_VERIFY(IsIdle(dialog));
    QCOMPARE(HopColumn(dialog), QStringList({"5", "4", "3", "2", "1"}));

    ClickHeader(dialog, 2);
    QCOMPARE(HopColumn(dialog, 2), QStringList({"6", "13", "31", "61", "101"}));
    QCOMPARE(dialog.m_nSortColumn, 2);
    QCOMPARE(dialog.m_bSortAscending, TRUE);
    ClickHeader(dialog, 2);
    QCOMPARE(HopColumn(dialog, 2), QStringList({"101", "61", "31", "13", "6"}));
    QCOMPARE(dialog.m_bSortAscending, FALSE);
    ClickHeader(dialog, 0);
    QCOMPARE(HopColumn(dialog), QStringList({"1", "2", "3", "4", "5"}));
    QCOMPARE(dialog.m_nSortColumn, 0);
    QCOMPARE(dialog.m_bSortAscending, TRUE);
    // Whole rows move: hop 4 keeps its times.
    QCOMPARE(Row(dialog, 3), Strings(ScriptedRowCells(4)));
}

// A sort during a run orders the rows already there; the next row still arrives whole, at the
// top.
void CHopDialogTest::headerClickDuringARun() {
    CHopDialog dialog;
    QVERIFY(ShowWindow(&dialog));
    ScriptPath(4);
    QVERIFY(StartHeldRun(dialog, 4));
    // The hops before the held one are probed side by side with it; their rows follow.
    QTRY_COMPARE(HopColumn(dialog), QStringList({"3", "2", "1"}));
    ClickHeader(dialog, 0);
    QCOMPARE(HopColumn(dialog), QStringList({"1", "2", "3"}));
    QVERIFY(!IsIdle(dialog));

    g_gate.Open();
    QTRY_VERIFY(IsIdle(dialog));
    QCOMPARE(HopColumn(dialog), QStringList({"4", "1", "2", "3"}));
    QCOMPARE(Row(dialog, 0), Strings(ScriptedRowCells(4)));
}

// Ctrl+C copies the selected rows, Ctrl+Insert with no selection every row, in the list's order
// and with the run's line first; with the focus outside the list, the keys leave the clipboard
// alone. The shared main window's tests hold which keys copy what.
void CHopDialogTest::copyKeysPutTheRowsOnTheClipboard() {
    CHopDialog dialog;
    QVERIFY(ShowWindow(&dialog));
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    StartRun(dialog);
    QTRY_VERIFY(IsIdle(dialog));
    QTreeWidget* list = List(dialog);
    QCOMPARE(list->topLevelItemCount(), 3);

    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    QLineEdit* field = qobject_cast<QLineEdit*>(Item(dialog, IDC_HOSTNAME));
    field->setFocus();
    field->deselect();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));

    // What the keys must copy: the run's line, the titles' line and a line for each row, with
    // the fields that the column table and the list give them; the copied text's own tests hold
    // its form, and the time at the end of the run's line.
    auto line = [list](int item) {
        QStringList fields;
        for (int column = 0; column < kHopColumnCount; ++column) {
            fields << (item < 0 ? QString::fromUtf8(kHopColumns[column].pszTitle)
                                : list->topLevelItem(item)->text(column));
        }
        return fields.join('\t') + '\n';
    };
    const QString runLine = QStringLiteral("127.0.0.2\t127.0.0.2\t");
    auto rows = [&] {
        const QString copied = clipboard->text();
        return copied.startsWith(runLine) ? copied.mid(copied.indexOf('\n') + 1) : copied;
    };

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(rows(), line(-1) + line(0) + line(1) + line(2));
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(rows(), line(-1) + line(0) + line(2));
}

// The system menu: Close, a separator and string 101 with IDM_VERSION; it opens on a right
// click anywhere but on a row of the table and in the host field, and on Alt+Space, the Menu
// key and Shift+F10, not on a right click on a row. A system command other than these changes
// nothing.
void CHopDialogTest::systemMenu() {
    CHopDialog dialog;
    QVERIFY(ShowWindow(&dialog));
    QMenu* menu = dialog.GetSystemMenu();
    QVERIFY(menu != nullptr);
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->data().toInt(), static_cast<int>(SC_CLOSE));
    QVERIFY(actions[0]->text().startsWith(QStringLiteral("閉じる(&C)")));
    QVERIFY(actions[1]->isSeparator());
    QCOMPARE(actions[2]->text(), QStringLiteral("Corvatek のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    QCOMPARE(actions[2]->data().toInt(), IDM_VERSION);

    QWindow* window = dialog.windowHandle();
    const QPoint outside(2, dialog.height() - 3);
    QVERIFY(dialog.childAt(outside) == nullptr);
    // A right click on a row of the table is the table's; everywhere else but in the host
    // field (the table's empty part, a button, the window's margin) it opens the menu.
    HOPROW row = {};
    row.dwHop = 1;
    dialog.AddRow(row);
    QTreeWidget* list = List(dialog);
    const QRect firstRow = list->visualItemRect(list->topLevelItem(0));
    const QPoint onRow = list->viewport()->mapTo(&dialog, firstRow.center());
    QTest::mouseClick(window, Qt::RightButton, {}, onRow);
    QTest::qWait(20);
    QVERIFY(!menu->isVisible());
    const QPoint emptyPart =
        list->viewport()->mapTo(&dialog, list->viewport()->rect().bottomLeft() + QPoint(10, -10));
    for (QPoint place : {outside, emptyPart, Item(dialog, IDC_START)->geometry().center()}) {
        QTest::mouseClick(window, Qt::RightButton, {}, place);
        QTRY_VERIFY(menu->isVisible());
        menu->close();
        QTRY_VERIFY(!menu->isVisible());
    }
    // Alt+Space, the Menu key and Shift+F10, also from the host field, whose own edit menu
    // does not answer the keyboard's context menu request.
    QWidget* host = Item(dialog, IDC_HOSTNAME);
    for (QKeyCombination key : {QKeyCombination(Qt::AltModifier, Qt::Key_Space),
                                QKeyCombination(Qt::NoModifier, Qt::Key_Menu),
                                QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)}) {
        QTest::keyClick(host, key.key(), key.keyboardModifiers());
        QTRY_VERIFY(menu->isVisible());
        menu->close();
        QTRY_VERIFY(!menu->isVisible());
    }
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(2, 2),
                              host->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(host, &request);
    QVERIFY(QApplication::activePopupWidget() == nullptr);

    dialog.OnSystemCommand(0xF120);  // Restore: the platform's business, nothing to do here.
    QVERIFY(dialog.isVisible());
}

// The version box from the system menu: its caption, icon, texts and default OK button,
// modal and centred over the main window; OK closes it and leaves the main window open. The
// low four bits of the command do not matter.
void CHopDialogTest::versionBox() {
    CHopDialog dialog;
    QVERIFY(ShowWindow(&dialog));
    bool inspected = false;
    QTimer::singleShot(0, this, [&] {
        QDialog* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr && box != &dialog);
        QCOMPARE(box->windowTitle(), QStringLiteral("Lumivaneのﾊﾞｰｼﾞｮﾝ情報"));
        QVERIFY(box->isModal());
        QCOMPARE(box->parentWidget(), static_cast<QWidget*>(&dialog));
        QTRY_VERIFY(box->isVisible());
        QVERIFY((box->geometry().center() - dialog.geometry().center()).manhattanLength() <= 2);
        QStringList texts;
        bool hasIcon = false;
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) {
                hasIcon = label->pixmap().size() == QSize(32, 32);
            } else {
                texts << label->text();
            }
        }
        QVERIFY(hasIcon);
        QCOMPARE(texts, QStringList({"Lumivane Version1.00", "Copyright (C) Corvatek"}));
        QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QStringLiteral("OK"));
        QVERIFY(buttons[0]->isDefault());
        inspected = true;
        QTest::keyClick(buttons[0], Qt::Key_Return);
    });
    dialog.OnSystemCommand(IDM_VERSION | 0x000F);
    QVERIFY(inspected);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.findChildren<CVersionDialog*>().isEmpty());
}

// The version box opens during a run, and rows keep arriving while it is open.
void CHopDialogTest::versionBoxWhileBusy() {
    CHopDialog dialog;
    QVERIFY(ShowWindow(&dialog));
    QVERIFY(StartHeldRun(dialog, 2));
    QVERIFY(VersionItem(dialog)->isEnabled());
    bool sawRows = false;
    QTimer::singleShot(0, this, [&] {
        QWidget* box = QApplication::activeModalWidget();
        g_gate.Open();
        QTRY_VERIFY(IsIdle(dialog));
        sawRows = List(dialog)->topLevelItemCount() == 3;
        qobject_cast<QDialog*>(box)->accept();
    });
    VersionItem(dialog)->trigger();
    QVERIFY(sawRows);
}

// An end request from outside (SIGINT, SIGTERM) during a run, with the version box open, closes
// the box and then the window, and the window's modal run returns.
void CHopDialogTest::endRequestClosesTheVersionBoxToo() {
    CHopDialog dialog;
    QVERIFY(ShowWindow(&dialog));
    QVERIFY(StartHeldRun(dialog, 2));
    bool ended = false;
    QTimer::singleShot(0, this, [&] {
        // First the version box, from the window's system menu.
        QTimer::singleShot(0, this, [&] {
            QVERIFY(qobject_cast<CVersionDialog*>(QApplication::activeModalWidget()) != nullptr);
            dialog.EndFromOutside();
            ended = true;
        });
        VersionItem(dialog)->trigger();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(ended);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.GetWindowLink()->IsOpen());
}

QTEST_MAIN(CHopDialogTest)
#include "hopdialog_test.moc"
