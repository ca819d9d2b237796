// SPDX-License-Identifier: MIT
// The reporter: the tracer subclass that turns each answered hop of a trace into a row of the
// window's table, with its reverse name.
//
// Thread-safety: the reporter runs on a trace's worker thread and reaches the table only
// through CHopWindow::AddRow, which the window carries out as one request on its own thread.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/icmptracer.h"
#include "platform/types.h"
#include "table/hoptable.h"

// Whether the reporter looks up a name for every hop; 0 at process start, set to 1 by every
// run.
extern BOOL g_bResolveNames;

// What the reporter needs of the main window.
class CHopWindow {
public:
    // Puts the row into the table, at the top, as one request on the window's thread.
    virtual void AddRow(HOPROW row) = 0;

protected:
    ~CHopWindow() = default;
};

// The reverse lookup the reporter asks for every answered hop's name, as
// platform::LookupHostName: TRUE with the NUL-terminated name in `name`. A test derives from
// it to give names without a name service, slowly or not at all.
//
// Thread-safety: called on lookup threads, several at once, and possibly after the reporter
// that asked has gone; the reporter and its lookups share it by shared pointer.
class CHopNameLookup {
public:
    virtual ~CHopNameLookup() = default;
    virtual BOOL LookupName(DWORD address, char* name, size_t size);
};

// The queue of a reporter's rows, shared with its lookup threads.
struct HOPROWQUEUE;

// The tracer subclass that turns each answered hop into a row of the window's table.
//
// Thread use: the notifications run on the trace's thread. Each answered hop's reverse lookup
// runs on a thread of its own (started through BeginThread), as soon as the hop's address is
// known: when the engine tells that every probe of a hop ahead has been answered
// (OnHopAnswered), or else when the hop is reported. A lookup whose thread cannot start, or a
// row without the memory to wait for one, is made on the trace's thread when the hop is
// reported, once the rows before it have reached the window, as a trace of one hop at a time
// makes it. So the trace goes on probing while names are looked up, the hops behind a silent
// one have their names by the time its time-out ends, and a name server that never answers
// costs one lookup time-out for the whole trace instead of one a hop. A trace that is short of
// echo handles (OnHandleRefused) is short of descriptors: its lookups then wait for WaitForRows,
// which makes them once the probes are over, so that the rows have the names of a trace of one
// hop at a time. The rows still reach the
// window one whole row at a time in hop order, and only once OnHop has reported them: each
// waits for its own lookup and for the rows before it, and is added by whichever thread
// finishes the last of those (the trace's own thread when no lookup is pending). A lookup begun
// for a hop that is never reported (past the destination, or after a cancel) and a lookup that
// ends after the reporter has gone touch neither the window nor the reporter; they drop what
// they found.
class CHopReporter : public CIcmpTracer {
public:
    // REQUIRES: `window` stays valid until the reporter is destroyed. A null `lookup` looks
    // names up through the system's name services.
    explicit CHopReporter(CHopWindow* window, std::shared_ptr<CHopNameLookup> lookup = nullptr);
    // Waits only for a row that is being added at that moment; pending lookups are left to
    // end by themselves, and their rows are dropped.
    ~CHopReporter();
    CHopReporter(const CHopReporter&) = delete;
    CHopReporter& operator=(const CHopReporter&) = delete;

    // Does nothing; TRUE, so that probes never cancel a trace.
    BOOL OnProbe(DWORD probeNumber, PROBEINFO* probe) override;
    // Begins the reverse lookup of a hop ahead whose every probe was answered, when
    // g_bResolveNames is set, so that its row has its name sooner once OnHop reports the hop
    // with that address. Adds no row by itself.
    void OnHopAnswered(DWORD hopNumber, DWORD address) override;
    // From here on the trace's lookups wait for WaitForRows, and so does every lookup that finds
    // no name: with the process short of descriptors, a lookup beside the probes may find none
    // to read the hosts file or to ask a name server with, and may take the one a probe needs.
    void OnHandleRefused() override;
    // Adds a row for a hop whose every probe was answered (status 0), with the hop's reverse
    // name when g_bResolveNames is set, and no row for any other hop. Always TRUE, so that
    // reporting never cancels a trace. A name longer than the row's field is cut to 255 bytes,
    // never in the middle of a character (platform::CopyTextCut). The row may reach the window
    // after this returns, once its lookup and the rows before it are done.
    // REQUIRES: `hop` points to the hop's record.
    BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override;

    // Waits until every row reported so far has reached the window. The lookups left for it
    // after OnHandleRefused are made here, one after another on the calling thread, as a trace
    // of one hop at a time makes them. The run calls it after a trace that was not cancelled,
    // before it leaves its busy state.
    void WaitForRows();

private:
    CHopWindow* m_pWindow;  // Not owned.
    std::shared_ptr<CHopNameLookup> m_pLookup;
    std::shared_ptr<HOPROWQUEUE> m_pRows;
};
