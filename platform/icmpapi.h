// SPDX-License-Identifier: MIT
// The interface of the ICMP echo service: its request options, its reply record and its three
// entry points "IcmpCreateFile", "IcmpSendEcho" and "IcmpCloseHandle", which the tracing engine
// looks up by name at run time.
//
// On Windows the system headers give these and "ICMP.DLL" implements them. Elsewhere the project
// builds its own echo service library (icmp/service.cc and the icmp-* files beside it)
// with the same entry points and the same semantics:
//   - IcmpCreateFile opens an echo handle; INVALID_HANDLE_VALUE on failure, last-error set.
//   - IcmpSendEcho sends one echo request and waits once, up to the time-out, for its answer.
//     It returns the number of replies written, 1 when an answer arrived (the destination's echo
//     reply, or a router's or host's ICMP error about the request, whose status then tells which);
//     0 with the last-error code set otherwise (IP_REQ_TIMED_OUT when nothing came in time).
//     On 1, the reply buffer starts with an ICMP_ECHO_REPLY; the echoed data follows the record,
//     as much of it as the buffer holds, and the record's Data points at it.
//   - IcmpCloseHandle closes the handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/types.h"

#ifdef _WIN32
#include <icmpapi.h>

// The system's entry points use the Windows calling convention (stdcall on 32-bit x86); a
// pointer type without it would compile silently behind the engine's cast and corrupt the stack
// on the first call.
#define LUMIVANE_ICMPAPI WINAPI
#else
#define LUMIVANE_ICMPAPI
typedef void* HANDLE;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

typedef DWORD IPAddr;  // IPv4 address, network byte order.

// The Flags bit of IP_OPTION_INFORMATION that asks for, or reports, "don't fragment".
#define IP_FLAG_DF 0x2

// Options of a request, and of a reply as the service saw them.
struct IP_OPTION_INFORMATION {
    BYTE Ttl;
    BYTE Tos;
    BYTE Flags;
    BYTE OptionsSize;
    BYTE* OptionsData;
};

// The reply record keeps the field order and field widths of the 32-bit platform's record and
// lets the two pointers take the native width. On a 32-bit build that is the original 28-byte
// record; on an LP64 build the pointers and their alignment padding make it 40 bytes
// (4 + 4 + 4 + 2 + 2, then the 8-byte Data pointer, then 4 bytes of option fields, 4 of padding
// and the 8-byte OptionsData pointer). The engine sizes reply buffers with sizeof, so both hold.
struct ICMP_ECHO_REPLY {
    IPAddr Address;       // The node that answered.
    DWORD Status;         // IP_SUCCESS for an echo reply, else the IP_* status of the answer.
    DWORD RoundTripTime;  // Whole milliseconds, truncated.
    WORD DataSize;        // Bytes of echoed data at Data.
    WORD Reserved;        // The number of replies in this buffer's record chain; always 1 here.
    void* Data;           // The echoed data, inside the reply buffer after this record.
    IP_OPTION_INFORMATION Options;  // The reply's TTL, type of service and flags.
};

extern "C" {
HANDLE LUMIVANE_ICMPAPI IcmpCreateFile(void);
DWORD LUMIVANE_ICMPAPI IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress, void* RequestData,
                                    WORD RequestSize, IP_OPTION_INFORMATION* RequestOptions,
                                    void* ReplyBuffer, DWORD ReplySize, DWORD Timeout);
BOOL LUMIVANE_ICMPAPI IcmpCloseHandle(HANDLE IcmpHandle);
}
#endif

// The 32-bit platform's reply record is 28 bytes: the engine sizes its reply buffers for it, and
// the system's echo service writes exactly that. An LP64 build of the project's own service
// widens the two pointers (see above).
static_assert(sizeof(void*) != 4 || sizeof(ICMP_ECHO_REPLY) == 28);
static_assert(sizeof(void*) != 4 || sizeof(IP_OPTION_INFORMATION) == 8);
static_assert(sizeof(void*) != 8 || sizeof(ICMP_ECHO_REPLY) == 40);

// The entry points' types, as the engine holds them after looking them up by name, in the
// entry points' own calling convention.
typedef HANDLE(LUMIVANE_ICMPAPI* PFNICMPCREATEFILE)(void);
typedef DWORD(LUMIVANE_ICMPAPI* PFNICMPSENDECHO)(HANDLE, IPAddr, void*, WORD,
                                                 IP_OPTION_INFORMATION*, void*, DWORD, DWORD);
typedef BOOL(LUMIVANE_ICMPAPI* PFNICMPCLOSEHANDLE)(HANDLE);

// The pointer types must match the entry points' declarations exactly, calling convention
// included, because the engine reaches them through a cast that no compiler checks.
static_assert(std::is_same_v<PFNICMPCREATEFILE, decltype(&IcmpCreateFile)>);
static_assert(std::is_same_v<PFNICMPSENDECHO, decltype(&IcmpSendEcho)>);
static_assert(std::is_same_v<PFNICMPCLOSEHANDLE, decltype(&IcmpCloseHandle)>);
