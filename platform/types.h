// SPDX-License-Identifier: MIT
// The Windows-style base types, result codes and the thread's last-error code that the engine,
// the hop table and the echo service share.
//
// On Windows every name here comes from the system headers. Elsewhere this header defines the
// same names with the same widths and values, so that the code above the platform layer reads
// the same on every system. DWORD is 32 bits everywhere, which is why it is not `unsigned long`
// on LP64 systems.
#pragma once

#ifdef _WIN32
// The order matters: <winsock2.h> must precede <windows.h>, whose older <winsock.h> it replaces,
// and the echo service's <ipexport.h> uses the base types that <windows.h> defines.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <ipexport.h>
// clang-format on
#else
#include <netinet/in.h>  // INADDR_NONE, with the same value as on Windows.

#include <cstdint>

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef intptr_t LPARAM;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Last-error codes that this system sets or reports.
#define ERROR_SUCCESS 0u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_GEN_FAILURE 31u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_CANCELLED 1223u

// Sockets error codes, as the name services report them through the last-error code.
#define WSAVERNOTSUPPORTED 10092u
#define WSASYSNOTREADY 10091u
#define WSAHOST_NOT_FOUND 11001u
#define WSATRY_AGAIN 11002u
#define WSANO_RECOVERY 11003u
#define WSANO_DATA 11004u

// Statuses of an echo request, as the echo service reports them in its reply record and, when
// no reply arrived, as the last-error code.
#define IP_SUCCESS 0u
#define IP_STATUS_BASE 11000u
#define IP_BUF_TOO_SMALL 11001u
#define IP_DEST_NET_UNREACHABLE 11002u
#define IP_DEST_HOST_UNREACHABLE 11003u
#define IP_DEST_PROT_UNREACHABLE 11004u
#define IP_DEST_PORT_UNREACHABLE 11005u
#define IP_NO_RESOURCES 11006u
#define IP_BAD_OPTION 11007u
#define IP_HW_ERROR 11008u
#define IP_PACKET_TOO_BIG 11009u
#define IP_REQ_TIMED_OUT 11010u
#define IP_BAD_REQ 11011u
#define IP_BAD_ROUTE 11012u
#define IP_TTL_EXPIRED_TRANSIT 11013u
#define IP_TTL_EXPIRED_REASSEM 11014u
#define IP_PARAM_PROBLEM 11015u
#define IP_SOURCE_QUENCH 11016u
#define IP_OPTION_TOO_BIG 11017u
#define IP_BAD_DESTINATION 11018u
#define IP_GENERAL_FAILURE 11050u

// The calling thread's last-error code. Every thread starts with 0. The value lives in the
// shared base library, so that the echo service, loaded at run time, and the program that
// loaded it see the same code on the same thread.
DWORD GetLastError();
void SetLastError(DWORD code);
#endif
