#include "engine/icmpbinding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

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

BOOL SendEcho(DWORD address, BYTE ttl, DWORD timeoutMs, BYTE dataSize, ECHOOUTCOME* outcome) {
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
    *outcome = ECHOOUTCOME{};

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
        outcome->dwStatus = IP_NO_RESOURCES;
    } else {
        std::memset(request.get(), 0x45, dataSize);
        const DWORD replies =
            g_icmpBinding.m_pfnIcmpSendEcho(handle, address, request.get(), dataSize, &options,
                                            reply.get(), static_cast<DWORD>(replySize), timeoutMs);
        if (replies == 1) {
            ICMP_ECHO_REPLY record;
            std::memcpy(&record, reply.get(), sizeof(record));
            if (record.Status == IP_TTL_EXPIRED_TRANSIT ||
                (record.Status == IP_SUCCESS && record.Address == address)) {
                outcome->bAnswered = TRUE;
                outcome->dwAddress = record.Address;
                outcome->dwRoundTrip = record.RoundTripTime;
            } else {
                // Any other ICMP message that quotes the probe (an unreachable, a source quench,
                // a redirect, a parameter problem) tells nothing of the hop's router, and taking
                // its sender for the hop drew rows of the user's own address or of a router at
                // the wrong hop. An echo reply from another address is not the destination's
                // answer either: it counts as the answer that did not come, as the Linux
                // service reports it after waiting in vain for the real one, so that both
                // programs give such a hop the same record.
                outcome->dwStatus = record.Status != IP_SUCCESS ? record.Status : IP_REQ_TIMED_OUT;
            }
        } else {
            // A failure that leaves the last-error code at 0 would otherwise look like an
            // answer with the previous probe's address and time.
            const DWORD error = GetLastError();
            outcome->dwStatus = error != 0 ? error : IP_GENERAL_FAILURE;
        }
    }
    g_icmpBinding.m_pfnIcmpCloseHandle(handle);
    g_icmpBinding.EndCall();
    return TRUE;
}
