#include "engine/icmptracer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/sockets.h"

CIcmpBinding g_icmpBinding;

int CHopArray::Add(const HOPINFO& hop) {
    m_hops.push_back(hop);
    return GetSize() - 1;
}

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
        m_hLibrary = platform::LoadSharedLibrary("ICMP.DLL");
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

BOOL CIcmpTracer::SendProbe(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs,
                            BYTE dataSize) {
    // Once the process has begun to end, the library may be gone: the probe is then treated
    // like one whose echo handle could not be opened.
    if (!g_icmpBinding.BeginCall()) {
        return FALSE;
    }
    HANDLE handle = g_icmpBinding.m_pfnIcmpCreateFile();
    if (handle == INVALID_HANDLE_VALUE) {
        g_icmpBinding.EndCall();
        return FALSE;
    }

    // TTL as asked, type of service 0, no flags and no IP options.
    IP_OPTION_INFORMATION options{ttl, 0, 0, 0, nullptr};

    // The reply record is wider than the original platform's 28 bytes on a 64-bit build, so the
    // buffer is sized with the record's own size. Arrays of unsigned char from new[] are aligned
    // for any record that fits in them.
    const size_t replySize = std::max<size_t>(dataSize, 8) + sizeof(ICMP_ECHO_REPLY);
    std::unique_ptr<BYTE[]> request(new (std::nothrow) BYTE[dataSize]);
    std::unique_ptr<unsigned char[]> reply(new (std::nothrow) unsigned char[replySize]);
    if (request == nullptr || reply == nullptr) {
        // No exception may leave the engine, so a probe that cannot get its buffers counts as
        // unanswered for want of resources.
        probe->dwStatus = IP_NO_RESOURCES;
    } else {
        std::memset(request.get(), 0x45, dataSize);
        const DWORD replies =
            g_icmpBinding.m_pfnIcmpSendEcho(handle, address, request.get(), dataSize, &options,
                                            reply.get(), static_cast<DWORD>(replySize), timeoutMs);
        if (replies == 1) {
            // The record's own status is deliberately not read: a router's time-exceeded
            // answer is how the trace learns that hop's address.
            ICMP_ECHO_REPLY record;
            std::memcpy(&record, reply.get(), sizeof(record));
            probe->dwAddress = record.Address;
            probe->dwRoundTrip = record.RoundTripTime;
        } else {
            // A failure that leaves the last-error code at 0 would otherwise look like an
            // answer with the previous probe's address and time.
            const DWORD error = GetLastError();
            probe->dwStatus = error != 0 ? error : IP_GENERAL_FAILURE;
        }
    }
    g_icmpBinding.m_pfnIcmpCloseHandle(handle);
    g_icmpBinding.EndCall();
    return TRUE;
}

BOOL CIcmpTracer::Trace(const char* host, CHopArray& hops, BYTE maxHops, DWORD timeoutMs,
                        DWORD probesPerHop) {
    if (!g_icmpBinding.Load()) {
        return FALSE;
    }
    DWORD destination = platform::ParseDottedAddress(host);
    if (destination == INADDR_NONE && !platform::ResolveHostName(host, &destination)) {
        return FALSE;
    }
    OnResolved(destination);

    // The hop counter is wider than maxHops: an 8-bit counter could never pass 255, and a trace
    // asked for 255 hops would only end when the destination answered.
    BOOL reached = FALSE;
    for (unsigned ttl = 1; ttl <= maxHops && !reached; ++ttl) {
        HOPINFO hop{};
        hop.dwMin = 0xFFFFFFFF;
        DWORD sum = 0;
        PROBEINFO probe{};
        for (DWORD j = 1; j <= probesPerHop; ++j) {
            if (!SendProbe(destination, &probe, static_cast<BYTE>(ttl), timeoutMs, 32)) {
                return FALSE;
            }
            if (probe.dwStatus != 0) {
                hop.dwStatus = probe.dwStatus;
                break;
            }
            sum += probe.dwRoundTrip;
            hop.dwMin = std::min(hop.dwMin, probe.dwRoundTrip);
            hop.dwMax = std::max(hop.dwMax, probe.dwRoundTrip);
            if (!OnProbe(j, &probe)) {
                SetLastError(ERROR_CANCELLED);
                return FALSE;
            }
        }
        hop.dwAddress = probe.dwAddress;
        if (hop.dwStatus != 0) {
            hop.dwMin = 0;
            hop.dwAvg = 0;
            hop.dwMax = 0;
        } else {
            hop.dwAvg = sum / probesPerHop;
        }
        if (!OnHop(ttl, &hop)) {
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        hops.Add(hop);
        if (hop.dwAddress == destination) {
            reached = TRUE;
        }
    }
    return TRUE;
}
