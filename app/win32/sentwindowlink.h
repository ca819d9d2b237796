// SPDX-License-Identifier: MIT
// The Windows way of carrying out a run's request on the window's thread: the worker sends the
// window a message (SendMessage), which the system delivers to the window's thread and which the
// worker waits for, as every operation on a control that belongs to another thread does. The
// window's handler of that message runs the request unless the window has begun to close.
//
// The window's thread never waits for a worker, so a request cannot deadlock against it: a
// request sent to a window that is closing is not run, and one sent to a window that has gone
// returns at once, as the system does for a message to a destroyed window.
//
// Thread-safety: CarryOut for any thread but the window's; Attach, Close and OnRequest for the
// window's thread; IsOpen for any thread.
#pragma once

#include "platform/types.h"  // The sockets header, then windows.h.

#include <functional>
#include <mutex>

#include "app/run/windowlink.h"

class CSentWindowLink : public CWindowLink {
public:
    // The private message that carries a request; its lParam points to the request.
    static constexpr UINT WM_RUNREQUEST = WM_APP + 1;

    // Directs requests to `window` from now on; until then every request is refused.
    void Attach(HWND window);

    BOOL CarryOut(std::function<void()> request) override;
    BOOL IsOpen() const override;
    void Close() override;

    // The window's handler of WM_RUNREQUEST: runs the request unless the window is closing.
    void OnRequest(LPARAM lParam);

private:
    struct REQUEST {
        std::function<void()>* operation;
        BOOL bCarriedOut;
    };

    mutable std::mutex m_mutex;
    HWND m_hWnd = nullptr;  // Guarded by m_mutex.
    bool m_bOpen = true;    // Guarded by m_mutex.
};
