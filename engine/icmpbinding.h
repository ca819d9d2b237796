// SPDX-License-Identifier: MIT
// The process-wide binding to the system's ICMP echo service. Every probe calls into it through
// CIcmpTracer::SendProbe (engine/icmptracer.h).
#pragma once

#include <atomic>

#include "platform/icmpapi.h"
#include "platform/library.h"
#include "platform/types.h"

// The process-wide binding to the echo service library "ICMP.DLL". The one instance,
// g_icmpBinding, has static storage. The first Load makes the one attempt to start it; a failed
// start is never retried. At process exit the library is freed and the sockets service cleaned
// up, except that the library stays mapped while an echo request of a still-running worker is
// inside it, so that a program ending during a trace never unloads code under a probe.
class CIcmpBinding {
public:
    CIcmpBinding() = default;
    ~CIcmpBinding();
    CIcmpBinding(const CIcmpBinding&) = delete;
    CIcmpBinding& operator=(const CIcmpBinding&) = delete;

    // TRUE when all three entry points are available.
    BOOL Load();

    // Brackets one call into the library. BeginCall returns FALSE, and the caller must not call
    // into the library, once the binding is being destroyed.
    BOOL BeginCall();
    void EndCall();

    PFNICMPCREATEFILE m_pfnIcmpCreateFile = nullptr;
    PFNICMPSENDECHO m_pfnIcmpSendEcho = nullptr;
    PFNICMPCLOSEHANDLE m_pfnIcmpCloseHandle = nullptr;

private:
    platform::HLIBRARY m_hLibrary = nullptr;
    BOOL m_bStartAttempted = FALSE;
    std::atomic<int> m_nCallsInFlight{0};
    std::atomic<bool> m_bClosing{false};
};

extern CIcmpBinding g_icmpBinding;

// The outcome of one echo probe, as CIcmpTracer::SendProbe gives it and the tracer reports it.
// It lies here, below the tracer, because the scheduler of the side-by-side probing
// (engine/hopscheduler.h) keeps every probe's outcome too.
struct PROBEINFO {
    DWORD dwStatus;     // 0 when answered, else the echo service's nonzero error code.
    DWORD dwAddress;    // The node that answered, network byte order.
    DWORD dwRoundTrip;  // Milliseconds.
};
