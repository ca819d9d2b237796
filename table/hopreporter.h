// SPDX-License-Identifier: MIT
// The reporter: the tracer subclass that turns each answered hop of a trace into a row of the
// window's table, with its reverse name. Its notifications run on the trace's thread, and each
// row goes to the window whole, in hop order, from there; only the names are looked up on the
// engine's hop threads, as the hops' work (CIcmpTracer::GetHopWork), so that a slow name server
// delays the trace once, not once a hop.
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
    // FALSE once the window has gone: the reporter then cancels the trace, whose rows nobody
    // would see.
    virtual BOOL IsOpen() { return TRUE; }

protected:
    ~CHopWindow() = default;
};

// The reverse lookup the reporter asks for every answered hop's name, as
// platform::LookupHostName: TRUE with the NUL-terminated name in `name`. A test derives from
// it to give names without a name service, slowly or not at all.
// Thread-safety: called on the engine's threads, several at once, and possibly after the
// reporter that asked has gone; the reporter and its lookups share it by shared pointer.
class CHopNameLookup {
public:
    virtual ~CHopNameLookup() = default;
    virtual BOOL LookupName(DWORD address, char* name, size_t size);
};

// The names of one trace's hops, as that trace's hop work finds them.
class CHopNames;

// The tracer subclass that turns each answered hop into a row of the window's table.
// Thread-safety: for the thread that runs its trace.
class CHopReporter : public CIcmpTracer {
public:
    // REQUIRES: `window` stays valid until the reporter is destroyed. A null `lookup` looks
    // names up through the system's name services.
    explicit CHopReporter(CHopWindow* window, std::shared_ptr<CHopNameLookup> lookup = nullptr);
    ~CHopReporter();
    CHopReporter(const CHopReporter&) = delete;
    CHopReporter& operator=(const CHopReporter&) = delete;

    // Does nothing; TRUE, so that probes never cancel a trace, until the window has gone.
    BOOL OnProbe(DWORD probeNumber, PROBEINFO* probe) override;
    // Adds a row for a hop whose every probe was answered (status 0), with the hop's reverse
    // name when g_bResolveNames is set, and no row for any other hop. TRUE, so that reporting
    // never cancels a trace, until the window has gone. A name longer than the row's field is
    // cut to 255 bytes, never in the middle of a character (platform::CopyTextCut). The name is
    // the one the hop's work found, or else is looked up here.
    // REQUIRES: `hop` points to the hop's record.
    BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override;
    // The hops' reverse lookups for the trace about to run, when g_bResolveNames is set; null
    // otherwise, or without the memory for them, when OnHop looks each name up itself. A lookup
    // that gives up at once with the resolver's temporary failure is tried once more a moment
    // later; one that finds nothing asks the engine to try again once the trace is quiet.
    std::shared_ptr<CHopWork> GetHopWork() override;

private:
    CHopWindow* m_pWindow;  // Not owned.
    std::shared_ptr<CHopNameLookup> m_pLookup;
    std::shared_ptr<CHopNames> m_pNames;  // The latest trace's.
};
