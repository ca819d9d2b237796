// The main window as the run's worker thread reaches it: every operation is one synchronous
// request that the window's thread carries out, one at a time, while the worker waits.
//
// The worker never holds the window itself. It holds this link, which the window and the
// worker share, so the link outlives whichever of them goes first. Once the window begins to
// close, every request, including one that is already waiting, returns at once as cancelled
// without touching the window; the window's thread never waits for the worker, so no request
// can deadlock against it.
//
// Thread-safety: the worker's operations may be called from any thread but the window's; the
// window's operations only from the window's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "table/hoptable.h"

class CHopDialog;

class CHopWindowLink : public CHopWindow, public std::enable_shared_from_this<CHopWindowLink> {
public:
    // REQUIRES: `window` calls Close() before it is destroyed.
    explicit CHopWindowLink(CHopDialog* window) : m_pWindow(window) {}
    virtual ~CHopWindowLink() = default;

    // --- The worker's side ---------------------------------------------------------------------

    // Reads the host field's text into `buffer` (`size` bytes, NUL included): at most size - 1
    // bytes, cut before a character that would not fit whole. FALSE, with `buffer` untouched,
    // when the window is closing.
    BOOL ReadHostText(char* buffer, size_t size);

    // Puts the row into the table at the top, as one request. Nothing happens when the window is
    // closing.
    void AddRow(HOPROW row) override;

    // Switches the window's busy state. FALSE when the window is closing.
    BOOL SetBusy(bool bBusy);

    // FALSE once the window has begun to close.
    BOOL IsOpen() const;

    // Tells the window that the worker has made its last request and is about to end.
    void MarkWorkerEnded();

    // --- The window's side ---------------------------------------------------------------------

    // Records that a run's worker is about to start, before it starts. Every run's worker ends
    // with one MarkWorkerEnded, so the two counts say whether the newest worker has ended even
    // when an earlier run's worker reports its end late.
    void MarkWorkerStarting();

    // The window begins to close: waiting and later requests are cancelled. Idempotent.
    void Close();

    // TRUE once every worker that MarkWorkerStarting announced has called MarkWorkerEnded.
    BOOL HasWorkerEnded() const;

private:
    struct REQUEST;

    // Runs `operation` on the window's thread and waits for it. FALSE when the window closed
    // first, in which case `operation` never runs.
    BOOL Request(std::function<void(CHopDialog*)> operation);
    // On the window's thread: carries out a request unless the window is closing.
    void CarryOut(REQUEST& request);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    CHopDialog* m_pWindow;  // Null once the window is closing. Guarded by m_mutex.
    // Workers announced and workers ended. A count, not a flag, because a flag set by one run's
    // worker would still be set when the next run starts, and the window would then take that
    // run's worker for ended and wait for it instead of letting it go.
    unsigned m_nWorkersStarted = 0;
    unsigned m_nWorkersEnded = 0;
};
