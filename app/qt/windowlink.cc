// SPDX-License-Identifier: MIT
#include "app/qt/windowlink.h"

#include <QMetaObject>
#include <QObject>
#include <utility>

// Returns without waiting for the call, even on the window's own thread, because the connection is
// queued.
void CQtWindowLink::Post(std::function<void()> call) {
    QMetaObject::invokeMethod(m_pWindow, std::move(call), Qt::QueuedConnection);
}
