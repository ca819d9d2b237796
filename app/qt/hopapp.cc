// SPDX-License-Identifier: MIT
#include "app/qt/hopapp.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <memory>

#include "app/qt/hopdialog.h"
#include "app/qt/qtresources.h"
#include "platform/signals.h"

QString GetApplicationTitle() {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QString::fromStdString(ApplicationTitleFromFileName(name.toStdString()));
}

void CHopApp::ShowMessageBox(UINT stringId) {
    QMessageBox box(QMessageBox::Warning, GetApplicationTitle(),
                    LoadResourceQString(static_cast<int>(stringId)), QMessageBox::Ok, nullptr);
    box.exec();
}

void CHopApp::RunMainWindow() {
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
}
