// SPDX-License-Identifier: MIT
// The echo helper: a small executable of the project's own that holds CAP_NET_RAW as a file
// capability, opens one raw ICMP socket, drops every capability and then sends echo requests
// for the process that started it. The echo service starts one helper per echo handle when
// neither a datagram socket nor a raw socket of its own is permitted, so that the program's
// process never holds a privilege.
//
// The two talk over a socketpair of the SOCK_SEQPACKET kind, which the helper finds as
// descriptor kChannelFd: every message is one datagram, so a request arrives whole or not at
// all. First the helper sends its hello, which says whether it could open its socket. Then, one
// at a time, the client sends a request and the helper sends exactly one answer. The helper ends
// when its peer goes.
//
// Messages are sequences of 32-bit words in the machine's byte order (both ends run on one
// machine), addresses in network byte order as everywhere in the echo service:
//   hello:   kHelloMagic, errno value of opening the raw socket (0 when it is open)
//   request: kRequestMagic, destination, time-out in ms, TTL, type of service, flags
//            (kFlagDontFragment or 0), data size; then the data
//   answer:  kAnswerMagic, status of the request, answering address, the answer's own status,
//            round trip in ms, the answer's TTL, type of service and flags, data size; then the
//            echoed data
//
// This file's functions only encode and check messages; they touch no descriptor, so that the
// checks can be tested and fuzzed on plain bytes. The helper treats every request as hostile;
// the client checks every answer as well, since a helper that misbehaves must not corrupt the
// caller's reply buffer.
//
// Thread-safety: every function is pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "icmp/channel.h"
#include "platform/types.h"

namespace icmp::helper {

// The helper's file name; the echo service runs it only from its own folder.
inline constexpr char kFileName[] = "lumivane-icmp-helper";

// The descriptor of the channel in the helper's process.
constexpr int kChannelFd = 3;

// Each kind of message starts with its own word, whose last byte is the protocol's version, so
// that a helper and an echo service of different versions refuse each other's messages.
constexpr uint32_t kHelloMagic = 0x4C564801;    // "LVH" 1
constexpr uint32_t kRequestMagic = 0x4C565101;  // "LVQ" 1
constexpr uint32_t kAnswerMagic = 0x4C564101;   // "LVA" 1

constexpr uint32_t kFlagDontFragment = 1;

constexpr size_t kHelloSize = 2 * 4;
constexpr size_t kRequestHeaderSize = 7 * 4;
constexpr size_t kAnswerHeaderSize = 9 * 4;
// The largest payload a request may carry: what the echo service's 16-bit size allows.
constexpr size_t kMaxDataSize = 65535;
constexpr size_t kMaxRequestSize = kRequestHeaderSize + kMaxDataSize;
constexpr size_t kMaxAnswerSize = kAnswerHeaderSize + kMaxDataSize;

// The least time between two echo requests that one helper sends, as Debian's ping allows an
// ordinary user: the capability must not make a flood tool of the helper for whoever runs it.
// The helper holds back a request that comes sooner until the interval has passed. The echo
// service starts a helper for each handle and the program opens a handle for each probe, so the
// program's own requests are first requests, which nothing holds back.
constexpr int64_t kMinRequestIntervalNs = 2 * 1000000;

// When a request may go, on the monotonic clock in nanoseconds: at once (0) for a helper's first
// request (`lastSendNs` 0), otherwise kMinRequestIntervalNs after the one before it.
int64_t RequestTurnNs(int64_t lastSendNs);

// The longest wait a request may ask for: one hour. Longer waits are cut to this by the client;
// no answer to an echo request comes that late.
constexpr DWORD kMaxTimeoutMs = 3600u * 1000u;

void EncodeHello(int error, std::vector<BYTE>* message);
// TRUE for a well-formed hello, with its errno value in `error`.
bool ParseHello(const BYTE* message, size_t size, int* error);

// REQUIRES: request.size <= kMaxDataSize, request.timeoutMs <= kMaxTimeoutMs.
void EncodeRequest(const EchoRequest& request, std::vector<BYTE>* message);

// Checks one request as it arrived, `size` bytes, and IP_SUCCESS when the helper may send it,
// with it in `request` (whose data then points into `message`). Otherwise the status of its
// error answer: IP_BAD_REQ for a message that is not a request or whose sizes disagree,
// IP_BAD_OPTION for a TTL or type of service beyond 255 or an unknown flag,
// IP_BAD_DESTINATION for an address that is not unicast (see IsUnicastDestination), and
// ERROR_INVALID_PARAMETER for a time-out beyond kMaxTimeoutMs. A TTL of 0 stands for the
// system's default, as in EchoRequest.
DWORD ParseRequest(const BYTE* message, size_t size, EchoRequest* request);

// `answer` is read only when status is IP_SUCCESS; its data travels with it.
void EncodeAnswer(DWORD status, const EchoAnswer& answer, std::vector<BYTE>* message);

// Checks an answer to a request of `requestSize` data bytes. TRUE for a well-formed one, with
// the request's status in `status` and, when that is IP_SUCCESS, the answer in `answer` (whose
// data then points into `message`). FALSE for anything else, among it data with a failed
// request or with an ICMP error, and an echo reply whose data is not as long as the request's:
// the echo service only takes replies that echo the request exactly.
bool ParseAnswer(const BYTE* message, size_t size, size_t requestSize, DWORD* status,
                 EchoAnswer* answer);

}  // namespace icmp::helper
