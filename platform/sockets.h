// SPDX-License-Identifier: MIT
// The sockets service and the name services: the five operations the program calls.
//
// Every operation blocks the calling thread until it finishes. All of them may be called from
// any thread; no lookup shares its result with another thread: on Linux they use the system's
// reentrant calls, and Windows Sockets keep one host entry per thread, which the lookups copy
// out at once.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace platform {

// What the sockets start grants.
struct SOCKETSINFO {
    WORD wVersion;      // The version granted: major in the low byte, minor in the high byte.
    WORD wHighVersion;  // The highest version this service offers.
};

// Starts the sockets service for the version asked for (0x0101 is 1.1). Returns 0 when it
// started, with `info` filled; otherwise a nonzero sockets error code (WSASYSNOTREADY when the
// system cannot give the process an IPv4 socket, WSAVERNOTSUPPORTED when the version is older
// than 1.1). On Linux there is nothing to start: the start is a real check that the process can
// create an IPv4 socket, and it grants the version asked for, up to 2.2.
int SocketsStartup(WORD versionRequested, SOCKETSINFO* info);

// Ends the program's use of the sockets service; harmless to call at any time.
int SocketsCleanup();

// The application's start-up check of the sockets service: starts it for version 1.1 and TRUE
// only when the start returns 0 and grants exactly 1.1. FALSE at once when the start fails; a
// start that grants another version is ended with one clean-up before FALSE. After TRUE the
// service stays started until the process ends: the check makes no clean-up of its own.
BOOL CheckSocketsStartup();

// Parses a dotted-decimal IPv4 address the way the classic sockets call does (also the short
// forms a, a.b and a.b.c, and octal and hexadecimal parts). The address in network byte order,
// or INADDR_NONE when the text is not an address; the text 255.255.255.255 therefore gives
// INADDR_NONE as well.
DWORD ParseDottedAddress(const char* text);

// Resolves a host name through the system's name service configuration. TRUE with the first
// IPv4 address of the host entry in `address` (network byte order); FALSE when no host of that
// name is found, with the last-error code set to a sockets error code (WSAHOST_NOT_FOUND,
// WSATRY_AGAIN, WSANO_RECOVERY or WSANO_DATA).
BOOL ResolveHostName(const char* name, DWORD* address);

// Reverse lookup of an IPv4 address (network byte order) through the system's name service
// configuration, the hosts file included. TRUE with the host entry's official name copied into
// `name` as it may be shown: every control and bidirectional formatting character replaced
// with a visible one, NUL-terminated and cut between whole characters to size - 1 bytes when
// longer (platform::CopyTextShown); FALSE when the address has no name, with `name` set to the
// empty text when size is nonzero.
BOOL LookupHostName(DWORD address, char* name, size_t size);

#ifdef _WIN32
// A test seam of the Windows build, whose sockets functions are bound at run time from the
// system folder's WSOCK32.DLL: from now on the operations above call `replacement` where they
// called the library's `function` ("WSAStartup", "WSACleanup", "gethostbyname", "gethostbyaddr"
// or "inet_addr"). Returns the function called before, which passed back undoes the
// replacement; null, replacing nothing, for another name or when the library could not be
// bound.
// Thread-safety: only while no other thread may make the call replaced.
void* ReplaceSocketsCall(const char* function, void* replacement);
#endif

}  // namespace platform
