// SPDX-License-Identifier: MIT
// A stand-in for the program that the demo tests hand to the run command (scripts/run.sh
// --program): the program's own start-up and main window, driven the way a newcomer drives
// them. Once the window shows, it types the demo destination's name into the host field and
// presses Enter, waits for the trace to end, prints the table and leaves by Escape.
//
// Output, one line each on standard output:
//   typed NAME            the name it typed (the client's LUMIVANE_TESTNET_DEST_NAME)
//   uid N                 the user it runs as
//   row C1|C2|...|C6      each row of the table after the trace, top to bottom
// Exit code 0 when the trace ended within its time, 1 otherwise or when the window never
// showed.
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <string>

#include "app/qt/hopapp.h"
#include "app/qt/hopdialog.h"
#include "res/resource.h"

namespace {

// The silent hop costs one probe's full time-out, kRunTimeoutMs; every other hop answers within
// a fraction of a second.
constexpr int kTraceLimitMs = static_cast<int>(kRunTimeoutMs) + 90000;
constexpr int kPollMs = 50;

void PrintLine(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Drives the main window through one run, from the timer of the application's event loop.
class CDriver : public QObject {
public:
    explicit CDriver(CHopApp* app) : m_pApp(app) {
        connect(&m_timer, &QTimer::timeout, this, [this] { Step(); });
        m_timer.start(kPollMs);
    }

    bool m_bTraced = false;

private:
    void Step() {
        CHopDialog* dialog = m_pApp->m_pMainWnd;
        m_nElapsedMs += kPollMs;
        if (dialog == nullptr || !dialog->isVisible()) {
            if (m_nElapsedMs > kTraceLimitMs) {
                PrintLine("error: the main window did not show");
                QApplication::exit(1);
            }
            return;
        }
        QWidget* start = dialog->GetDlgItem(IDC_START);
        if (!m_bStarted) {
            m_bStarted = true;
            const QString name = qEnvironmentVariable("LUMIVANE_TESTNET_DEST_NAME");
            auto* host = qobject_cast<QLineEdit*>(dialog->GetDlgItem(IDC_HOSTNAME));
            host->setFocus();
            QTest::keyClicks(host, name);
            QTest::keyClick(host, Qt::Key_Return);
            PrintLine(QStringLiteral("typed %1").arg(name));
            PrintLine(QStringLiteral("uid %1").arg(getuid()));
            m_nElapsedMs = 0;
            return;
        }
        if (!start->isEnabled() && m_nElapsedMs <= kTraceLimitMs) {
            return;
        }
        m_timer.stop();
        m_bTraced = start->isEnabled();
        if (!m_bTraced) {
            PrintLine("error: the trace did not end in time");
        }
        auto* list = qobject_cast<QTreeWidget*>(dialog->GetDlgItem(IDC_HOPLIST));
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < list->columnCount(); ++column) {
                cells << list->topLevelItem(row)->text(column);
            }
            PrintLine(QStringLiteral("row ") + cells.join('|'));
        }
        // A run still in progress is cancelled by this as by the user's Escape.
        QTest::keyClick(dialog, Qt::Key_Escape);
    }

    CHopApp* m_pApp;
    QTimer m_timer;
    int m_nElapsedMs = 0;
    bool m_bStarted = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    CHopApp app;
    CDriver driver(&app);
    app.InitInstance();
    return driver.m_bTraced ? 0 : 1;
}
