// SPDX-License-Identifier: MIT
#include "app/run/windowlink.h"

#include <utility>

struct CPostedWindowLink::REQUEST {
    std::function<void()> operation;
    bool bFinished = false;    // Carried out or cancelled.
    bool bCarriedOut = false;  // The operation ran.
};

BOOL CPostedWindowLink::CarryOut(std::function<void()> operation) {
    auto request = std::make_shared<REQUEST>();
    request->operation = std::move(operation);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_bOpen) {
        return FALSE;
    }
    // The window is there while the link is open and the lock held: it closes the link under the
    // lock before it goes. The posted call keeps the link and the request alive on its own, so a
    // call that the window's thread never gets to is merely discarded.
    Post([link = shared_from_this(), request] { link->Run(*request); });
    m_changed.wait(lock, [&] { return request->bFinished || !m_bOpen; });
    return request->bCarriedOut;
}

void CPostedWindowLink::Run(REQUEST& request) {
    bool bOpen;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bOpen = m_bOpen;
    }
    // Only the window's thread closes the link, and it is busy here, so the window stays while
    // the operation runs; the lock is not held, so the operation may take its time.
    if (bOpen) {
        request.operation();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        request.bFinished = true;
        request.bCarriedOut = bOpen;
    }
    m_changed.notify_all();
}

BOOL CPostedWindowLink::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOpen;
}

void CPostedWindowLink::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = false;
    }
    m_changed.notify_all();
}
