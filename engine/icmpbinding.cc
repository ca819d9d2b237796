// SPDX-License-Identifier: MIT
#include "engine/icmpbinding.h"

#include "platform/sockets.h"

CIcmpBinding g_icmpBinding;

CIcmpBinding::~CIcmpBinding() {
    // The flag and the counter form a Dekker pair with BeginCall: with both accesses
    // sequentially consistent, either this destructor sees the worker's increment and keeps the
    // library, or the worker sees the flag and never enters the library. A worker still blocked
    // in a probe when the process ends thus never has its code unmapped under it; the members
    // it touches afterwards are atomics in static storage, which outlive this destructor.
    m_bClosing.store(true);
    if (m_hLibrary != nullptr && m_nCallsInFlight.load() == 0) {
        platform::FreeSharedLibrary(m_hLibrary);
        m_hLibrary = nullptr;
    }
    platform::SocketsCleanup();
}

BOOL CIcmpBinding::Load() {
    if (!m_bStartAttempted) {
        // Set before the attempt, so that a start that fails half-way is never tried again.
        m_bStartAttempted = TRUE;
        platform::SOCKETSINFO info;
        if (platform::SocketsStartup(0x0101, &info) != 0) {
            return FALSE;
        }
        m_hLibrary = platform::LoadServiceLibrary("ICMP.DLL");
        if (m_hLibrary == nullptr) {
            return FALSE;
        }
        m_pfnIcmpCreateFile = reinterpret_cast<PFNICMPCREATEFILE>(
            platform::GetEntryPoint(m_hLibrary, "IcmpCreateFile"));
        m_pfnIcmpSendEcho =
            reinterpret_cast<PFNICMPSENDECHO>(platform::GetEntryPoint(m_hLibrary, "IcmpSendEcho"));
        m_pfnIcmpCloseHandle = reinterpret_cast<PFNICMPCLOSEHANDLE>(
            platform::GetEntryPoint(m_hLibrary, "IcmpCloseHandle"));
    }
    return m_pfnIcmpCreateFile != nullptr && m_pfnIcmpSendEcho != nullptr &&
                   m_pfnIcmpCloseHandle != nullptr
               ? TRUE
               : FALSE;
}

BOOL CIcmpBinding::BeginCall() {
    m_nCallsInFlight.fetch_add(1);
    if (m_bClosing.load()) {
        m_nCallsInFlight.fetch_sub(1);
        return FALSE;
    }
    return TRUE;
}

void CIcmpBinding::EndCall() {
    m_nCallsInFlight.fetch_sub(1);
}
