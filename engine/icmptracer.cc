// SPDX-License-Identifier: MIT
#include "engine/icmptracer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/hopscheduler.h"
#include "engine/hoptally.h"
#include "platform/clock.h"
#include "platform/sockets.h"

int CHopArray::Add(const HOPINFO& hop) {
    m_hops.push_back(hop);
    return GetSize() - 1;
}

unsigned CIcmpTracer::HopThreadsRunning() {
    return g_nHopThreads.load();
}

BOOL CIcmpTracer::BeginThread(DWORD, platform::THREADPROC proc, void* param,
                              platform::HTHREAD* thread) {
    return platform::StartThread(proc, param, thread);
}

namespace {

// A destination-unreachable of any code, as the echo service reports it. A source route failure
// (IP_BAD_ROUTE) is not among them: some services report a redirect with that status, and these
// probes carry no source route.
BOOL IsUnreachable(DWORD status) {
    switch (status) {
        case IP_DEST_NET_UNREACHABLE:
        case IP_DEST_HOST_UNREACHABLE:
        case IP_DEST_PROT_UNREACHABLE:
        case IP_DEST_PORT_UNREACHABLE:
        case IP_PACKET_TOO_BIG:
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

BOOL CIcmpTracer::IsTraceableAddress(DWORD address) {
    // In network byte order the first octet comes first in memory, on every system.
    unsigned char octets[4];
    std::memcpy(octets, &address, sizeof octets);
    return octets[0] != 0 && octets[0] < 224;
}

BOOL CIcmpTracer::SendProbe(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs,
                            BYTE dataSize) {
    BOOL pathEnds = FALSE;
    return SendProbe(address, probe, ttl, timeoutMs, dataSize, &pathEnds);
}

BOOL CIcmpTracer::SendProbe(DWORD address, PROBEINFO* probe, BYTE ttl, DWORD timeoutMs,
                            BYTE dataSize, BOOL* pbPathEnds) {
    *pbPathEnds = FALSE;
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
            ICMP_ECHO_REPLY record;
            std::memcpy(&record, reply.get(), sizeof(record));
            if (record.Status == IP_TTL_EXPIRED_TRANSIT || IsUnreachable(record.Status) ||
                (record.Status == IP_SUCCESS && record.Address == address)) {
                // An unreachable is the answer of the node that stops the probe, a router without
                // a route or the user's own host whose neighbour never answered, and the last:
                // nothing lies past it.
                probe->dwAddress = record.Address;
                probe->dwRoundTrip = record.RoundTripTime;
                *pbPathEnds = IsUnreachable(record.Status);
            } else {
                // Any other ICMP message that quotes the probe (a source quench, a redirect, a
                // parameter problem) tells nothing of the hop's router. An echo reply from
                // another address is not the destination's answer either: it counts as the
                // answer that did not come, as the Linux service reports it after waiting in vain
                // for the real one, so that both programs give such a hop the same record.
                probe->dwStatus = record.Status != IP_SUCCESS ? record.Status : IP_REQ_TIMED_OUT;
            }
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

namespace {

// Sets the thread's last-error code of a failed trace as Trace returns, once everything the
// trace made has gone. Destroying the scheduler takes the trace's lock, and where a hop thread
// holds it, the wait in Windows's thread library may clear the code: seen under Wine on a busy
// machine, a trace cancelled while its hop threads still ran returned with 0 instead of
// ERROR_CANCELLED, which would have had its run wait for the rows it had given up.
class CFailureOnReturn {
public:
    CFailureOnReturn() = default;
    CFailureOnReturn(const CFailureOnReturn&) = delete;
    CFailureOnReturn& operator=(const CFailureOnReturn&) = delete;
    ~CFailureOnReturn() {
        if (m_dwError != ERROR_SUCCESS) {
            SetLastError(m_dwError);
        }
    }

    // Records the code to set, and gives FALSE to return.
    BOOL Fail(DWORD error) {
        m_dwError = error;
        return FALSE;
    }

private:
    DWORD m_dwError = ERROR_SUCCESS;
};

}  // namespace

BOOL CIcmpTracer::Trace(const char* host, CHopArray& hops, BYTE maxHops, DWORD timeoutMs,
                        DWORD probesPerHop) {
    if (!g_icmpBinding.Load()) {
        return FALSE;
    }
    DWORD destination = platform::ParseDottedAddress(host);
    if (destination == INADDR_NONE && !platform::ResolveHostName(host, &destination)) {
        return FALSE;
    }
    if (!IsTraceableAddress(destination)) {
        // The system's own echo service sends to a multicast or broadcast address as to any
        // other, and every host of the group or the link would answer.
        SetLastError(IP_BAD_DESTINATION);
        return FALSE;
    }
    OnResolved(destination);
    if (maxHops == 0) {
        return TRUE;
    }

    // Declared before everything the trace makes, so that it goes last.
    CFailureOnReturn failure;

    // No exception may leave the engine; the plan makes every allocation of the side-by-side
    // probing here, so that a hop thread, where an exception would end the process, never does.
    std::shared_ptr<TRACESTATE> trace(new (std::nothrow) TRACESTATE);
    TRACESETUP setup;
    setup.dwDestination = destination;
    setup.nMaxHops = maxHops;
    setup.dwProbesPerHop = probesPerHop;
    setup.nWindow = kHopWindow;
    const std::shared_ptr<CHopWork> work = GetHopWork();
    setup.bHopWork = work != nullptr;
    if (trace == nullptr || !trace->plan.Init(setup)) {
        return failure.Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    trace->dwDestination = destination;
    trace->dwTimeoutMs = timeoutMs;
    trace->pfnSendProbe = &CIcmpTracer::SendProbe;
    trace->pfnNowMicros = &platform::NowMicros;
    trace->pWork = work;

    // The scheduler knows the tracer only through this, so that it does not depend on the
    // tracer above it.
    class CHost final : public CHopSchedulerHost {
    public:
        explicit CHost(CIcmpTracer& tracer) : m_tracer(tracer) {}
        BOOL BeginThread(DWORD hopNumber, platform::THREADPROC proc, void* param,
                         platform::HTHREAD* thread) override {
            return m_tracer.BeginThread(hopNumber, proc, param, thread);
        }

    private:
        CIcmpTracer& m_tracer;
    } schedulerHost(*this);
    // Stops the hop threads on every way out of the loop below.
    CHopScheduler scheduler(trace, schedulerHost);

    // The reporting below is the sequential algorithm, step for step, with each probe's
    // SendProbe made on the hop's thread and its outcome taken from there, so that the
    // notifications and their arguments are those of a trace that probes one hop after another.
    // The hop counter is wider than maxHops: an 8-bit counter could never pass 255, and a trace
    // asked for 255 hops would only end when the destination answered.
    BOOL reached = FALSE;
    for (unsigned ttl = 1; ttl <= maxHops && !reached; ++ttl) {
        HOPTALLY tally;
        PROBEINFO probe{};
        for (DWORD j = 1; j <= probesPerHop; ++j) {
            BOOL probeEndsPath = FALSE;
            if (!scheduler.WaitForProbe(ttl, j, &probe, &probeEndsPath)) {
                return failure.Fail(GetLastError());
            }
            if (!tally.Add(probe, probeEndsPath)) {
                break;
            }
            if (!OnProbe(j, &probe)) {
                return failure.Fail(ERROR_CANCELLED);
            }
        }
        tally.Finish(probe, probesPerHop);
        if (tally.hop.dwStatus == 0) {
            scheduler.WaitForHopWork();
        }
        if (!OnHop(ttl, &tally.hop)) {
            return failure.Fail(ERROR_CANCELLED);
        }
        hops.Add(tally.hop);
        reached = tally.EndsTrace(destination);
    }
    return TRUE;
}
