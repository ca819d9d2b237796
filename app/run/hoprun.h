// SPDX-License-Identifier: MIT
// The run that both shells share: one trace started by the user. OnStart puts the window into
// its busy state, clears the hop table and starts a worker thread; the worker reads the host
// text, traces the route with a reporter that adds a row at the top of the table for every
// answered hop, and returns the window to idle. Free of any toolkit: a shell's main window
// derives from CHopRun (through CHopMainWindow, app/run/mainwindow.h) and gives it the controls
// the run needs and the platform's way of carrying out a request on the window's thread (a
// CWindowLink); how each shell does that is said where it does it (app/qt/hopdialog.h,
// app/win32/hopdialog.h).
//
// Each run has a record of its own (CTraceRun), shared by the window and the run's worker, so
// that nothing of a previous run, such as whether its worker has ended, is taken for the
// present run's.
//
// Thread-safety: CHopRun is for the window's thread only. The worker reaches the window only
// through its run's CTraceRun, whose requests the window's thread carries out one at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "app/run/windowlink.h"
#include "platform/thread.h"
#include "res/resource.h"
#include "res/windefs.h"
#include "table/hopcopy.h"
#include "table/hopreporter.h"

class CHopRun;

// The run's fixed parameters.
constexpr size_t kHostBufferSize = 256;  // The host text read: 255 bytes and the NUL.
constexpr DWORD kRunMaxHops = 30;
constexpr DWORD kRunTimeoutMs = 30000;
constexpr DWORD kRunProbesPerHop = 3;

// The controls that the busy state disables, in the order it disables them: the host field, the
// Start button and the Close button, which carries the dialog's cancel id.
constexpr int kBusyControls[] = {IDC_HOSTNAME, IDC_START, IDCANCEL};

// One run, as the window and its worker share it: the worker's way to the window, and whether
// the worker has ended.
//
// Thread-safety: the worker's operations are for any thread but the window's; HasWorkerEnded
// and IsOpen for any thread.
class CTraceRun final : public CHopWindow {
public:
    // REQUIRES: `link` carries requests to `window`'s thread, and `window` closes `link` before
    // it goes.
    CTraceRun(std::shared_ptr<CWindowLink> link, CHopRun* window)
        : m_pLink(std::move(link)), m_pWindow(window) {}

    // --- The worker's side ---------------------------------------------------------------------

    // Reads the host text into `buffer` (`size` bytes, NUL included): at most size - 1 bytes,
    // cut before a character that would not fit whole. FALSE, with `buffer` untouched, when the
    // window is closing.
    BOOL ReadHostText(char* buffer, size_t size);

    // Puts the row into the table at the top, as one request. Nothing happens when the window is
    // closing.
    void AddRow(HOPROW row) override;

    // FALSE once the window has begun to close.
    BOOL IsOpen() override { return m_pLink->IsOpen(); }

    // Switches the window's busy state. FALSE when the window is closing.
    BOOL SetBusy(bool bBusy);

    // Tells the window the address the host gave, as one request. Nothing happens when the
    // window is closing.
    void ReportAddress(DWORD address);

    // The worker has made its last request and is about to end.
    void MarkWorkerEnded() { m_bWorkerEnded.store(true, std::memory_order_release); }

    // --- Any thread ----------------------------------------------------------------------------

    // TRUE once this run's worker has made its last request (or never started). Seeing TRUE
    // also means seeing everything the worker did before.
    BOOL HasWorkerEnded() const { return m_bWorkerEnded.load(std::memory_order_acquire); }

private:
    std::shared_ptr<CWindowLink> m_pLink;
    CHopRun* m_pWindow;  // Touched only inside requests that the link carries out.
    std::atomic<bool> m_bWorkerEnded{false};
};

class CHopRun {
public:
    // REQUIRES: `link` carries requests to this window's thread.
    explicit CHopRun(std::shared_ptr<CWindowLink> link) : m_pLink(std::move(link)) {}
    // Closes the link and lets a run in progress go: its worker never touches the window again
    // and ends on its own.
    virtual ~CHopRun();

    CHopRun(const CHopRun&) = delete;
    CHopRun& operator=(const CHopRun&) = delete;

    // Starts a run (the Start button and the Enter key): busy state, empty table, worker
    // thread. Does nothing while a run is in progress; when the worker cannot be started, the
    // window returns to idle at once.
    void OnStart();

    // TRUE while a run is in progress: the Start button is disabled for exactly as long.
    BOOL IsRunning() { return !IsControlEnabled(IDC_START); }

    // Switches the busy state: greys (or enables) the system menu's Close item, then disables
    // (or enables) the host field, the Start button and the Close button, in this order.
    void SetBusy(bool bBusy);

    // Inserts the row at the top of the hop table, whole.
    void AddRow(HOPROW row);

    // The window begins to close, however it is closed: from now on the runs' requests are
    // cancelled, also one that waits already. Idempotent.
    void BeginClosing() { m_pLink->Close(); }

    // The window as other threads reach it; valid also after the window has gone.
    std::shared_ptr<CWindowLink> GetWindowLink() const { return m_pLink; }

    // The newest run's record, or null before the first run.
    std::shared_ptr<CTraceRun> GetCurrentRun() const { return m_pRun; }

    // What copied rows say about the newest run: its host as typed and its start, from when it
    // started, and the host's address once the run has it; no run before the first.
    const HOPRUNINFO& GetRunInfo() const { return m_runInfo; }

    // The run's host has given its address (network byte order), before the first probe.
    void OnHostResolved(DWORD address) { m_runInfo.dwAddress = address; }

    // --- What the run needs of the window's controls, on the window's thread -------------------

    // The host field's whole text, in the program's multibyte text (the run cuts it).
    virtual std::string GetHostText() = 0;
    virtual CHopTable& GetHopTable() = 0;
    // Whether the control with that id (one of kBusyControls) is enabled, and enabling or
    // disabling it.
    virtual BOOL IsControlEnabled(int id) = 0;
    virtual void EnableControl(int id, BOOL bEnable) = 0;
    // Enables, or greys, the system menu's Close item (SC_CLOSE), which also stands for the
    // window's close box.
    virtual void EnableCloseItem(BOOL bEnable) = 0;

protected:
    // The worker's start: the platform's. A test may replace it to see a start that fails.
    virtual BOOL BeginWorker(platform::THREADPROC proc, void* param, platform::HTHREAD* thread);

private:
    // Gives the previous run's thread back: joined when it has made its last request,
    // otherwise left to end on its own.
    void ReleaseWorker();

    std::shared_ptr<CWindowLink> m_pLink;
    std::shared_ptr<CTraceRun> m_pRun;  // The newest run; its worker is m_hWorker.
    platform::HTHREAD m_hWorker = nullptr;
    HOPRUNINFO m_runInfo = NoHopRun();
};

// The run's worker: reads the host text, traces the route with a reporter that adds a row for
// every answered hop, and returns the window to idle. `param` is a heap-allocated
// std::shared_ptr<CTraceRun> (the run as the worker reaches it), which the worker owns and
// deletes. Returns 0.
UINT TraceThreadProc(void* param);
