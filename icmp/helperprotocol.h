// SPDX-License-Identifier: MIT
// The echo helper: a small executable of the project's own that holds CAP_NET_RAW as a file
// capability, opens one raw ICMP socket, drops every capability and then sends echo requests
// for the process that started it. The echo service starts one helper for the whole process
// when neither a datagram socket nor a raw socket of its own is permitted, so that the
// program's process never holds a privilege; every echo handle of the helper path sends
// through it, and many requests may be under way at once, as the hops of a trace are probed
// side by side.
//
// The two talk over a socketpair of the SOCK_SEQPACKET kind, which the helper finds as
// descriptor kChannelFd: every message is one datagram, so a request arrives whole or not at
// all. First the helper sends its hello, which says whether it could open its socket. Then the
// client sends requests whenever it likes, each with a tag of its own choosing, and the helper
// sends exactly one answer to each, with the request's tag, in the order the answers come. All
// requests go out through the one raw socket with the helper's own echo identifier, each with
// a sequence number of its own, by which the helper matches every answer to its request. The
// helper ends when its peer goes.
//
// Messages are sequences of 32-bit words in the machine's byte order (both ends run on one
// machine), addresses in network byte order as everywhere in the echo service:
//   hello:   kHelloMagic, errno value of opening the raw socket (0 when it is open)
//   request: kRequestMagic, tag, destination, time-out in ms, TTL, type of service, flags
//            (kFlagDontFragment or 0), data size; then the data
//   answer:  kAnswerMagic, tag, status of the request, answering address, the answer's own
//            status, round trip in ms, the answer's TTL, type of service and flags, data size;
//            then the echoed data
//
// This file's functions only encode and check messages and decide when a request may go; they
// touch no descriptor, so that the checks can be tested and fuzzed on plain bytes. The helper
// treats every request as hostile; the client checks every answer as well, since a helper that
// misbehaves must not corrupt the caller's reply buffer.
//
// Thread-safety: every function is pure and may be called from any thread; a RequestRate is
// used by one thread.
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
constexpr uint32_t kHelloMagic = 0x4C564802;    // "LVH" 2
constexpr uint32_t kRequestMagic = 0x4C565102;  // "LVQ" 2
constexpr uint32_t kAnswerMagic = 0x4C564102;   // "LVA" 2

constexpr uint32_t kFlagDontFragment = 1;

constexpr size_t kHelloSize = 2 * 4;
constexpr size_t kRequestHeaderSize = 8 * 4;
constexpr size_t kAnswerHeaderSize = 10 * 4;
// The largest payload a request may carry: what the echo service's 16-bit size allows.
constexpr size_t kMaxDataSize = 65535;
constexpr size_t kMaxRequestSize = kRequestHeaderSize + kMaxDataSize;
constexpr size_t kMaxAnswerSize = kAnswerHeaderSize + kMaxDataSize;

// The most requests one helper holds at once, sent or waiting for their turn; one beyond them
// is answered at once with IP_NO_RESOURCES. Far more than a trace has under way (one request
// for each of its hops), and it bounds what a peer can make the helper keep.
constexpr size_t kMaxRequestsHeld = 256;

// How often one helper may send: on average no more than one echo request every
// kRequestIntervalNs, the least interval that Debian's ping allows an ordinary user, so that
// the capability does not make a flood tool of the helper for whoever runs it. Up to
// kRequestBurst requests may go at once after a quiet spell: the first probes of a trace's
// hops, which go side by side, are not held back. A request that comes sooner waits in the
// helper until its turn, and its time-out runs from when it goes.
constexpr int64_t kRequestIntervalNs = 2 * 1000000;
constexpr int64_t kRequestBurst = 32;

// The spacing of one helper's requests: a token bucket of kRequestBurst tokens that fills at
// one token each kRequestIntervalNs, kept as the time at which it would be full again.
class RequestRate {
public:
    // When the next request may go, on the monotonic clock in nanoseconds: `nowNs` itself when
    // it may go now.
    int64_t TurnNs(int64_t nowNs) const;

    // Notes a request that went at `nowNs`.
    // REQUIRES: TurnNs(nowNs) == nowNs.
    void Take(int64_t nowNs);

private:
    // The bucket is full at and after this time; a request uses kRequestIntervalNs of it.
    int64_t m_fullAtNs = 0;
};

// The longest wait a request may ask for: one hour. Longer waits are cut to this by the client;
// no answer to an echo request comes that late.
constexpr DWORD kMaxTimeoutMs = 3600u * 1000u;

void EncodeHello(int error, std::vector<BYTE>* message);
// TRUE for a well-formed hello, with its errno value in `error`.
bool ParseHello(const BYTE* message, size_t size, int* error);

// REQUIRES: request.size <= kMaxDataSize, request.timeoutMs <= kMaxTimeoutMs.
void EncodeRequest(uint32_t tag, const EchoRequest& request, std::vector<BYTE>* message);

// Checks one request as it arrived, `size` bytes, and IP_SUCCESS when the helper may send it,
// with it in `request` (whose data then points into `message`). Otherwise the status of its
// error answer: IP_BAD_REQ for a message that is not a request or whose sizes disagree,
// IP_BAD_OPTION for a TTL or type of service beyond 255 or an unknown flag,
// IP_BAD_DESTINATION for an address that is not unicast (see IsUnicastDestination), and
// ERROR_INVALID_PARAMETER for a time-out beyond kMaxTimeoutMs. A TTL of 0 stands for the
// system's default, as in EchoRequest. `*tag` is the message's tag whatever the status, 0 when
// the message is too short to hold one, so that the error answer goes to the right request.
DWORD ParseRequest(const BYTE* message, size_t size, uint32_t* tag, EchoRequest* request);

// `answer` is read only when status is IP_SUCCESS; its data travels with it.
void EncodeAnswer(uint32_t tag, DWORD status, const EchoAnswer& answer, std::vector<BYTE>* message);

// The tag of an answer, to find its request by: TRUE when the message is long enough for an
// answer's header and starts as one.
bool AnswerTag(const BYTE* message, size_t size, uint32_t* tag);

// Checks an answer to a request of `requestSize` data bytes. TRUE for a well-formed one, with
// the request's status in `status` and, when that is IP_SUCCESS, the answer in `answer` (whose
// data then points into `message`). FALSE for anything else, among it data with a failed
// request or with an ICMP error, and an echo reply whose data is not as long as the request's:
// the echo service only takes replies that echo the request exactly.
bool ParseAnswer(const BYTE* message, size_t size, size_t requestSize, DWORD* status,
                 EchoAnswer* answer);

}  // namespace icmp::helper
