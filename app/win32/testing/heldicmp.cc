#include "app/win32/testing/heldicmp.h"

#include <ipexport.h>

namespace {

HANDLE g_hPermits = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
HANDLE g_hReleased = CreateEventA(nullptr, TRUE, FALSE, nullptr);
volatile LONG g_nRequests = 0;
volatile LONG g_nProbeOfHop[256] = {};

}  // namespace

extern "C" {

__declspec(dllexport) void HeldEchoSetHeld(BOOL held) {
    if (held) {
        ResetEvent(g_hReleased);
    } else {
        SetEvent(g_hReleased);
    }
}

__declspec(dllexport) void HeldEchoPermit(LONG count) {
    ReleaseSemaphore(g_hPermits, count, nullptr);
}

__declspec(dllexport) LONG HeldEchoRequests() {
    return InterlockedCompareExchange(&g_nRequests, 0, 0);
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
    InterlockedIncrement(&g_nRequests);
    HANDLE waits[2] = {g_hReleased, g_hPermits};
    if (WaitForMultipleObjects(2, waits, FALSE, timeout) == WAIT_TIMEOUT) {
        SetLastError(IP_REQ_TIMED_OUT);
        return 0;
    }
    if (replySize < sizeof(ICMP_ECHO_REPLY)) {
        SetLastError(IP_BUF_TOO_SMALL);
        return 0;
    }
    const BYTE ttl = options != nullptr ? options->Ttl : 128;
    const LONG probe = InterlockedIncrement(&g_nProbeOfHop[ttl]) - 1;
    ICMP_ECHO_REPLY* record = static_cast<ICMP_ECHO_REPLY*>(reply);
    ZeroMemory(record, sizeof *record);
    if (ttl >= 3) {
        record->Address = destination;
        record->Status = IP_SUCCESS;
    } else {
        record->Address = htonl(0x7F000000u | ttl);
        record->Status = IP_TTL_EXPIRED_TRANSIT;
    }
    record->RoundTripTime = 10u * ttl + static_cast<ULONG>(probe % 3);
    return 1;
}

}  // extern "C"
