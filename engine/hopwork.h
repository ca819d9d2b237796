// SPDX-License-Identifier: MIT
// Work that a tracer wants done for each hop whose every probe was answered, before the hop is
// reported: the reporter's reverse lookup. The engine knows nothing of what it does; it runs it
// where the hop's probes ran and reports the hop only once it has run.
#pragma once

#include "platform/types.h"

class CHopWork {
public:
    virtual ~CHopWork() = default;

    // Does the work of hop `hopNumber`, answered from `address`. Runs once a hop, on the thread
    // that probed it or on the trace's thread, and ends before that hop's OnHop. TRUE when done;
    // FALSE when it found nothing for a reason that may pass (a descriptor it could not get):
    // once the trace has been short of echo handles, the engine runs it once more, with
    // `bLastTry`, when none of the trace's probes is out.
    // Thread-safety: called for several hops at once, on the engine's threads, and possibly
    // after the tracer that gave it has gone (the engine holds it by shared pointer until then).
    virtual BOOL DoHopWork(DWORD hopNumber, DWORD address, BOOL bLastTry) = 0;
};
