// SPDX-License-Identifier: MIT
// The real start-up with IPv4 sockets refused by the system: the sockets start fails, the
// message box says so, and no window opens. The refusal cannot be lifted again, so this test
// has a process of its own.
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>

#include "app/qt/hopapp.h"
#include "app/qt/hopdialog.h"
#include "tests/app/nosockets.h"

class CSocketsFailureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(RefuseInetSockets(), strerror(errno));
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        QCOMPARE(fd, -1);
        QCOMPARE(errno, EACCES);
        // Other families still work, as the display connection needs them.
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        close(fd);
    }

    // The message box: string 103, the exclamation icon, one OK button, no owner, and the
    // executable's name without folder and extension as its caption. No other window exists
    // while it shows, and the start-up ends with FALSE once OK is pressed.
    void messageBoxAndNoWindow() {
        bool inspected = false;
        QTimer::singleShot(0, this, [&] {
            QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            QCOMPARE(box->text(), QStringLiteral("Windows ｿｹｯﾄの初期化に失敗しました。"));
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(box->parentWidget(), nullptr);
            QCOMPARE(box->windowTitle(), QStringLiteral("socketsfailure_test"));
            for (QWidget* window : QApplication::topLevelWidgets()) {
                QVERIFY2(qobject_cast<CHopDialog*>(window) == nullptr, "a main window exists");
                QVERIFY(window == box || !window->isVisible());
            }
            inspected = true;
            box->button(QMessageBox::Ok)->click();
        });
        CHopApp app;
        QCOMPARE(app.InitInstance(), FALSE);
        QVERIFY(inspected);
        QCOMPARE(app.m_pMainWnd, nullptr);
        QCOMPARE(GetApplicationTitle(), QStringLiteral("socketsfailure_test"));
    }
};

QTEST_MAIN(CSocketsFailureTest)
#include "socketsfailure_test.moc"
