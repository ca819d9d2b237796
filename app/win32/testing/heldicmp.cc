// SPDX-License-Identifier: MIT
#include "app/win32/testing/heldicmp.h"

#include <ipexport.h>

#include "app/run/hoprun.h"

namespace {

volatile LONG g_nLevel = 0;
volatile LONG g_nRequests[256] = {};  // Index 0: every TTL.
volatile LONG g_nAnswered[256] = {};

LONG Read(volatile LONG* value) {
    return InterlockedCompareExchange(value, 0, 0);
}

}  // namespace

extern "C" {

__declspec(dllexport) void HeldEchoSetLevel(LONG ttl) {
    InterlockedExchange(&g_nLevel, ttl);
}

__declspec(dllexport) LONG HeldEchoRequests(LONG ttl) {
    return ttl >= 0 && ttl < 256 ? Read(&g_nRequests[ttl]) : 0;
}

__declspec(dllexport) HANDLE WINAPI IcmpCreateFile() {
    // Any handle that is not the invalid one will do: the stand-in keeps no state per handle.
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1));
}

__declspec(dllexport) BOOL WINAPI IcmpCloseHandle(HANDLE) {
    return TRUE;
}

__declspec(dllexport) DWORD WINAPI
    IcmpSendEcho(HANDLE, IPAddr destination, LPVOID, WORD, PIP_OPTION_INFORMATION options,
                 LPVOID reply, DWORD replySize, DWORD timeout) {
    const BYTE ttl = options != nullptr ? options->Ttl : 128;
    InterlockedIncrement(&g_nRequests[0]);
    InterlockedIncrement(&g_nRequests[ttl]);
    // A poll is plenty for a test's pace, and needs no wake-up that a level change could miss.
    const DWORD start = GetTickCount();
    while (ttl > Read(&g_nLevel)) {
        if (GetTickCount() - start >= timeout) {
            SetLastError(IP_REQ_TIMED_OUT);
            return 0;
        }
        Sleep(5);
    }
    if (replySize < sizeof(ICMP_ECHO_REPLY)) {
        SetLastError(IP_BUF_TOO_SMALL);
        return 0;
    }
    const LONG probe = InterlockedIncrement(&g_nAnswered[ttl]) - 1;
    ICMP_ECHO_REPLY* record = static_cast<ICMP_ECHO_REPLY*>(reply);
    ZeroMemory(record, sizeof *record);
    if (ttl >= 3) {
        record->Address = destination;
        record->Status = IP_SUCCESS;
    } else {
        record->Address = htonl(0x7F000000u | ttl);
        record->Status = IP_TTL_EXPIRED_TRANSIT;
    }
    // The run's probes of a hop, in the order they answer: its first takes the hop's base time,
    // its last 2 ms more and any between 1 ms more, so that the cells read the same whatever the
    // number of probes a hop.
    const LONG within = probe % static_cast<LONG>(kRunProbesPerHop);
    const ULONG later = within == 0 ? 0 : within == static_cast<LONG>(kRunProbesPerHop) - 1 ? 2 : 1;
    record->RoundTripTime = 10u * ttl + later;
    return 1;
}

}  // extern "C"
