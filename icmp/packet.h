// SPDX-License-Identifier: MIT
// ICMP echo packets of the echo service: building requests, recognising the answers to one
// request, and the one table of the ICMP messages that answer a request, with the status each
// gives, which every way of sending follows.
//
// Everything here works on plain bytes and knows no sockets, so that the checks that keep
// other traffic away from a request can be tested with hand-made packets. Internal to the echo
// service library.
//
// Thread-safety: every function is pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/icmpapi.h"
#include "platform/types.h"

namespace icmp {

constexpr BYTE kEchoReply = 0;
constexpr BYTE kDestinationUnreachable = 3;
constexpr BYTE kSourceQuench = 4;
constexpr BYTE kRedirect = 5;
constexpr BYTE kEchoRequest = 8;
constexpr BYTE kTimeExceeded = 11;
constexpr BYTE kParameterProblem = 12;

constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kMinIpHeaderSize = 20;
constexpr size_t kMaxIpHeaderSize = 60;

// The one request that a wait is for. An answer belongs to it only when it carries this
// identifier and sequence number and, as far as the answer holds any, this payload.
struct ExpectedEcho {
    IPAddr destination;  // Network byte order.
    WORD id;             // Host byte order, as it goes into the request's header.
    WORD seq;            // Host byte order.
    const BYTE* data;    // The request's payload; may be null when size is 0.
    size_t size;
};

// An answer to the expected request.
struct ParsedAnswer {
    IPAddr address = 0;         // The node that answered, network byte order.
    DWORD status = IP_SUCCESS;  // IP_SUCCESS for the echo reply, else the IP_* status.
    BYTE ttl = 0;               // Of the answer's IP header.
    BYTE tos = 0;
    BYTE flags = 0;              // IP_FLAG_DF when the answer had "don't fragment" set.
    const BYTE* data = nullptr;  // The echoed payload inside the parsed packet; echo replies only.
    size_t size = 0;
};

// TRUE for an address that an echo request may go to: not 0.0.0.0/8, which Linux would deliver
// to this host itself, and not the multicast, reserved or limited broadcast ranges, which would
// draw answers from many nodes or none. `destination` is in network byte order.
bool IsUnicastDestination(IPAddr destination);

// The Internet checksum (RFC 1071) of `size` bytes; stored as is, in the packet's byte order, it
// makes the checksum of the whole packet 0.
WORD Checksum(const BYTE* data, size_t size);

// Writes an echo request with the given identifier, sequence number and payload into `packet`,
// with its checksum when `withChecksum` (the kernel fills it in on datagram sockets).
void BuildEchoRequest(WORD id, WORD seq, const BYTE* data, size_t size, bool withChecksum,
                      std::vector<BYTE>* packet);

// Whether an ICMP message of this type and code answers an echo request (an echo reply, or an
// error message that quotes the request), and with which status: the one that Windows' own echo
// service puts into the reply record for the same message. TRUE with the status in `status`
// (IP_SUCCESS for the echo reply); FALSE for every message that is no answer, which a request
// goes on waiting past: source quench (deprecated by RFC 6633) and redirect (which changes a
// route and says nothing of the request's fate), every other type, the codes that no standard
// defines, and the two that Linux drops before any datagram socket sees them:
// destination-unreachable codes above 15 and the time-exceeded of fragment reassembly.
bool AnswerStatus(BYTE type, BYTE code, DWORD* status);

// The ICMP types of which some code answers a request (AnswerStatus), one bit per type: bit n
// for type n, as ICMP_FILTER takes them (negated there).
uint32_t AnswerTypes();

// TRUE when `icmp` (an ICMP header and its body, `size` bytes), which came from `source`
// (network byte order), is the echo reply to `expected`: type 0 code 0, from the expected
// destination, with a valid checksum, the same identifier and sequence number and exactly the
// same payload. An echo reply from any other address is no answer, however well it matches: the
// request waits on for the destination's own. On TRUE, answer->data and answer->size give the
// payload; the other fields are not touched.
bool MatchEchoReply(const BYTE* icmp, size_t size, IPAddr source, const ExpectedEcho& expected,
                    ParsedAnswer* answer);

// TRUE when `quoted` (the part of our request that an ICMP error quotes, from its ICMP header
// on, `size` bytes) is the expected request: an echo request with its identifier and sequence
// number, and the payload bytes that were quoted equal to the start of ours.
bool QuotesRequest(const BYTE* quoted, size_t size, const ExpectedEcho& expected);

// Parses one packet as a raw ICMP socket receives it, IP header first, and TRUE when it answers
// `expected`: its echo reply from the destination, or an error message that AnswerStatus takes
// and that quotes the request (its IP header, with its own header length, to the expected
// destination, then the request's ICMP header). Anything malformed, truncated, with a bad
// checksum, of a type or code that is no answer, or about another request gives FALSE. On TRUE
// every field of `answer` is set, and answer->data points into `packet`.
bool ParseRawPacket(const BYTE* packet, size_t size, const ExpectedEcho& expected,
                    ParsedAnswer* answer);

// The identifier and sequence number of the request that a packet as a raw ICMP socket
// receives it (IP header first) would answer, as far as the packet holds them: an echo reply's
// own, or those of the echo request that an ICMP error quotes. TRUE when it holds them; this
// only says which request to try, and ParseRawPacket still decides whether it answers it.
bool AnsweredRequest(const BYTE* packet, size_t size, WORD* id, WORD* seq);

}  // namespace icmp
