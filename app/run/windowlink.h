// SPDX-License-Identifier: MIT
// The window's thread as a run's worker reaches it: every request is one call that the window's
// thread carries out while the worker waits, and that is cancelled once the window begins to
// close.
//
// Each shell gives the platform's way of doing that. CPostedWindowLink is the way of a toolkit
// that can queue a call to the window's thread (the Qt shell); a shell whose platform carries
// out a call sent from another thread itself implements CWindowLink directly (the Windows
// shell, app/win32/sentwindowlink.h).
//
// Thread-safety: CarryOut is for any thread but the window's, Close for the window's thread,
// IsOpen for any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/types.h"

class CWindowLink {
public:
    virtual ~CWindowLink() = default;

    // Carries out `request` on the window's thread and returns once it has run: TRUE. FALSE,
    // with `request` never run, when the window has begun to close, also when it begins to
    // close while the request waits; the window's thread never waits for the caller, so a
    // request cannot deadlock against a closing window.
    // REQUIRES: not called on the window's thread.
    virtual BOOL CarryOut(std::function<void()> request) = 0;

    // FALSE once the window has begun to close.
    virtual BOOL IsOpen() const = 0;

    // The window begins to close: waiting and later requests are cancelled. Idempotent.
    // REQUIRES: called on the window's thread before the window goes.
    virtual void Close() = 0;
};

// A link over a queue of calls to the window's thread: the request is posted and the caller
// waits until the window's thread has run it, or until the window begins to close.
class CPostedWindowLink : public CWindowLink,
                          public std::enable_shared_from_this<CPostedWindowLink> {
public:
    // REQUIRES: owned by a std::shared_ptr, as the posted calls keep the link alive.
    BOOL CarryOut(std::function<void()> request) override;
    BOOL IsOpen() const override;
    void Close() override;

protected:
    // Queues `call` to be run on the window's thread, and returns without running it. A call
    // that the window's thread never gets to (because the window went first) may be discarded;
    // it holds what it needs itself. Called with the link's lock held and only while the link
    // is open, so the window that the queue delivers to is still there.
    virtual void Post(std::function<void()> call) = 0;

private:
    struct REQUEST;

    // On the window's thread: carries out the request unless the window is closing.
    void Run(REQUEST& request);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bOpen = true;  // Guarded by m_mutex.
};
