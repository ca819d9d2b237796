#include "app/qt/windowlink.h"

#include <QMetaObject>
#include <QString>
#include <cstring>

#include "app/qt/hopdialog.h"

struct CHopWindowLink::REQUEST {
    std::function<void(CHopDialog*)> operation;
    bool bFinished = false;    // Carried out or cancelled.
    bool bCarriedOut = false;  // The operation ran.
};

BOOL CHopWindowLink::Request(std::function<void(CHopDialog*)> operation) {
    auto request = std::make_shared<REQUEST>();
    request->operation = std::move(operation);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pWindow == nullptr) {
        return FALSE;
    }
    // The window is alive while its pointer is set and the lock held: it clears the pointer
    // under the lock before it goes. The posted call keeps the link and the request alive on its
    // own, so a call that the window's thread never gets to is merely discarded.
    QMetaObject::invokeMethod(
        m_pWindow, [link = shared_from_this(), request] { link->CarryOut(*request); },
        Qt::QueuedConnection);
    m_changed.wait(lock, [&] { return request->bFinished || m_pWindow == nullptr; });
    return request->bCarriedOut;
}

void CHopWindowLink::CarryOut(REQUEST& request) {
    CHopDialog* window;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        window = m_pWindow;
    }
    // Only the window's thread closes the window, and it is busy here, so the window stays
    // while the operation runs; the lock is not held, so the operation may take its time.
    if (window != nullptr) {
        request.operation(window);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        request.bFinished = true;
        request.bCarriedOut = window != nullptr;
    }
    m_changed.notify_all();
}

BOOL CHopWindowLink::ReadHostText(char* buffer, size_t size) {
    if (size == 0) {
        return FALSE;
    }
    return Request([buffer, size](CHopDialog* window) {
        QByteArray text = window->GetHostText().toUtf8();
        size_t length = static_cast<size_t>(text.size());
        if (length > size - 1) {
            // Back up to the start of the character that the limit would cut.
            length = size - 1;
            while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
                --length;
            }
        }
        std::memcpy(buffer, text.constData(), length);
        buffer[length] = '\0';
    });
}

void CHopWindowLink::AddRow(HOPROW row) {
    Request([&row](CHopDialog* window) { window->AddRow(row); });
}

BOOL CHopWindowLink::SetBusy(bool bBusy) {
    return Request([bBusy](CHopDialog* window) { window->SetBusy(bBusy); });
}

BOOL CHopWindowLink::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pWindow != nullptr;
}

void CHopWindowLink::MarkWorkerEnded() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nWorkersEnded;
}

void CHopWindowLink::MarkWorkerStarting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nWorkersStarted;
}

void CHopWindowLink::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pWindow = nullptr;
    }
    m_changed.notify_all();
}

BOOL CHopWindowLink::HasWorkerEnded() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nWorkersEnded == m_nWorkersStarted;
}
