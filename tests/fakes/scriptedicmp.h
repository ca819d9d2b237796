// SPDX-License-Identifier: MIT
// A scripted echo service: a library with the echo service's three entry points, built as
// libicmp.so, whose answers a test decides call by call and which records every call it sees.
//
// A test links this library and scripts it through the functions below; the engine under test
// loads the same file at run time through its real binding, and the two resolve to one loaded
// object, so the script and the record are shared between them.
//
// Thread-safety: every function may be called from any thread. The responder runs on the
// thread that called IcmpSendEcho, outside the service's lock, so it may block.
#pragma once

#include <functional>
#include <vector>

#include "platform/icmpapi.h"

namespace scripted {

// One IcmpSendEcho call as the service saw it.
struct EchoRequest {
    HANDLE handle;
    IPAddr address;
    std::vector<BYTE> data;  // The RequestSize bytes at RequestData.
    bool hasOptions;         // RequestOptions was not null; `options` is a copy of it.
    IP_OPTION_INFORMATION options;
    bool hasReplyBuffer;  // ReplyBuffer was not null.
    DWORD replySize;
    DWORD timeoutMs;
    // Which request at its TTL this is since the last Reset, from 1: the hop's probe number.
    // Every request is counted, those on a handle that was not open included.
    int probe;
};

// How the service answers one call.
struct EchoAnswer {
    DWORD replies;    // What IcmpSendEcho returns.
    DWORD lastError;  // Set as the calling thread's last-error code when `replies` is not 1.
    // The reply record's fields, written when `replies` is at least 1.
    IPAddr address;
    DWORD status;
    DWORD roundTrip;
};

// One answer from `address` (a router's ICMP error when `status` is not IP_SUCCESS).
EchoAnswer Reply(IPAddr address, DWORD roundTrip, DWORD status = IP_SUCCESS);
// No answer: 0 replies with `lastError`.
EchoAnswer NoReply(DWORD lastError = IP_REQ_TIMED_OUT);

using Responder = std::function<EchoAnswer(const EchoRequest&)>;

// Forgets the script, the record and the open handles. The responder becomes one that never
// answers.
void Reset();

void SetResponder(Responder responder);

// Makes the nth IcmpCreateFile after the last Reset (counting from 1) fail with `lastError`.
void FailCreateFile(int n, DWORD lastError);

// Makes every IcmpCreateFile for probe `probe` (from 1) of TTL `ttl` fail with `lastError`,
// retries included, until the next Reset: a call on a thread whose probes have that TTL
// (ProbeTtlOnThisThread) while the service has seen probe - 1 requests at it. A handle is
// opened before its request shows a TTL, so the service cannot tell the TTL of a handle by
// itself; a thread that has not said its TTL is never refused so.
void FailHandle(BYTE ttl, int probe, DWORD lastError);

// Says which TTL the calling thread's coming probes have, for FailHandle; 0 for none. Each
// thread begins with none.
void ProbeTtlOnThisThread(BYTE ttl);

// Lets at most `most` handles be open at once, as a process short of descriptors or of
// processes does: IcmpCreateFile fails with `lastError` while that many are open; with 0 it
// always fails. Until the next Reset.
void LimitOpenHandles(int most, DWORD lastError);

// Every IcmpSendEcho call since the last Reset, in order.
std::vector<EchoRequest> Requests();
int CreateFileCalls();
// IcmpCreateFile calls that failed.
int RefusedHandles();
// Handles opened and not yet closed.
int OpenHandles();
// Calls that named a handle that was not open (never opened, or already closed).
int HandleMisuses();

}  // namespace scripted
