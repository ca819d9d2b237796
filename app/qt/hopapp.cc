#include "app/qt/hopapp.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <memory>

#include "app/qt/hopdialog.h"
#include "app/qt/qtresources.h"
#include "platform/signals.h"
#include "platform/sockets.h"
#include "res/resource.h"

QString GetApplicationTitle() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void ShowSocketsFailure() {
    QMessageBox box(QMessageBox::Warning, GetApplicationTitle(),
                    LoadResourceQString(IDS_SOCKET_FAILED), QMessageBox::Ok, nullptr);
    box.exec();
}

BOOL CHopApp::InitInstance() {
    // 1. The sockets service must start with version 1.1 exactly. A start that grants another
    //    version is cleaned up again before the failure is shown.
    if (!platform::CheckSocketsStartup()) {
        ShowSocketsFailure();
        return FALSE;
    }

    // 2. Hosting controls in dialogs and the three-dimensional look need no enabling: Qt's
    //    widgets have both. The platform's help command has no handler either, as the program
    //    has no help to show.

    // 3. The main window, modal, until it closes. An end request from outside closes it the
    //    way Escape does, so that a run in progress is cancelled in the same, orderly way.
    CHopDialog dialog;
    m_pMainWnd = &dialog;
    std::unique_ptr<QSocketNotifier> endRequests;
    int fd = -1;
    if (platform::WatchEndRequests(&fd)) {
        endRequests = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(endRequests.get(), &QSocketNotifier::activated, &dialog, [fd, &dialog] {
            if (platform::TakeEndRequests(fd)) {
                dialog.EndFromOutside();
            }
        });
    }
    dialog.exec();
    endRequests.reset();
    m_pMainWnd = nullptr;

    // 4. The application ends now that its main window has closed.
    return FALSE;
}
