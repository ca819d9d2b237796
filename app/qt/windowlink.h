// SPDX-License-Identifier: MIT
// The Qt shell's way of carrying out a run's request on the window's thread: a queued call to
// the window, which the worker waits for (app/run/windowlink.h).
//
// Thread-safety: as CPostedWindowLink.
#pragma once

#include <functional>

#include "app/run/windowlink.h"

class QObject;

class CQtWindowLink final : public CPostedWindowLink {
public:
    // REQUIRES: `window` lives on the window's thread and closes the link before it goes.
    explicit CQtWindowLink(QObject* window) : m_pWindow(window) {}

protected:
    // Queues the call to the window's thread. A call still queued when the window goes is
    // discarded with the window's posted events.
    void Post(std::function<void()> call) override;

private:
    QObject* m_pWindow;
};
