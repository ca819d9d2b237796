// SPDX-License-Identifier: MIT
#include "app/win32/sentwindowlink.h"

void CSentWindowLink::Attach(HWND window) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hWnd = window;
}

BOOL CSentWindowLink::CarryOut(std::function<void()> request) {
    HWND window;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bOpen || m_hWnd == nullptr) {
            return FALSE;
        }
        window = m_hWnd;
    }
    // Not under the lock: the window's thread takes it to tell whether it is closing. Should the
    // window close after the check, the handler sees that and leaves the request alone; should
    // it be destroyed meanwhile, the system returns from the send without delivering it.
    REQUEST sent = {&request, FALSE};
    SendMessageA(window, WM_RUNREQUEST, 0, reinterpret_cast<LPARAM>(&sent));
    return sent.bCarriedOut;
}

void CSentWindowLink::OnRequest(LPARAM lParam) {
    REQUEST* sent = reinterpret_cast<REQUEST*>(lParam);
    // Only the window's thread closes the link, and it is here, so the window stays open while
    // the request runs.
    if (!IsOpen()) {
        return;
    }
    (*sent->operation)();
    sent->bCarriedOut = TRUE;
}

BOOL CSentWindowLink::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOpen;
}

void CSentWindowLink::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = false;
}
