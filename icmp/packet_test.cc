// SPDX-License-Identifier: MIT
// Checks that the raw path's parser takes exactly the answers to one request from the ICMP
// traffic a raw socket sees, whatever shape the other packets have.
#include "icmp/packet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

constexpr WORD kId = 0x4c56;
constexpr WORD kSeq = 0x0102;
const IPAddr kClient = inet_addr("198.18.1.1");
const IPAddr kRouter = inet_addr("198.18.2.2");
const IPAddr kDestination = inet_addr("198.18.5.2");
const Bytes kPayload(32, 0x45);

void PutWord(Bytes& b, size_t at, WORD value) {
    b[at] = static_cast<BYTE>(value >> 8);
    b[at + 1] = static_cast<BYTE>(value);
}

void PutAddress(Bytes& b, size_t at, IPAddr address) {
    std::memcpy(b.data() + at, &address, 4);
}

// An IPv4 header of `optionWords` extra 32-bit words in front of `body`, with a total length
// that covers the body.
Bytes Ip(IPAddr from, IPAddr to, const Bytes& body, int optionWords = 0, BYTE ttl = 61,
         BYTE tos = 0, bool dontFragment = false, BYTE protocol = 1) {
    const size_t header = 20 + 4 * static_cast<size_t>(optionWords);
    // Sized for the whole packet at once: appending the body to a header-sized vector makes
    // GCC's optimiser warn about the copy that the reallocation does (-Warray-bounds).
    Bytes b(header + body.size(), 0);
    b[0] = static_cast<BYTE>(0x40 | (header / 4));
    b[1] = tos;
    PutWord(b, 2, static_cast<WORD>(header + body.size()));
    PutWord(b, 6, dontFragment ? 0x4000 : 0);
    b[8] = ttl;
    b[9] = protocol;
    PutAddress(b, 12, from);
    PutAddress(b, 16, to);
    for (size_t i = 20; i < header; ++i) {
        b[i] = 1;  // No-operation options.
    }
    std::copy(body.begin(), body.end(), b.begin() + static_cast<std::ptrdiff_t>(header));
    return b;
}

Bytes Echo(BYTE type, WORD id, WORD seq, const Bytes& payload, BYTE code = 0) {
    Bytes b;
    icmp::BuildEchoRequest(id, seq, payload.data(), payload.size(), false, &b);
    b[0] = type;
    b[1] = code;
    PutWord(b, 2, icmp::Checksum(b.data(), b.size()));
    return b;
}

// An ICMP error of this type and code that quotes `quotedBytes` bytes of `request` (an IP
// packet).
Bytes Error(BYTE type, BYTE code, const Bytes& request, size_t quotedBytes) {
    const size_t quoted = std::min(quotedBytes, request.size());
    Bytes b(8 + quoted, 0);
    b[0] = type;
    b[1] = code;
    std::copy_n(request.begin(), quoted, b.begin() + 8);
    PutWord(b, 2, icmp::Checksum(b.data(), b.size()));
    return b;
}

Bytes OurRequest(WORD id = kId, WORD seq = kSeq, IPAddr to = kDestination, int optionWords = 0,
                 const Bytes& payload = kPayload) {
    return Ip(kClient, to, Echo(icmp::kEchoRequest, id, seq, payload), optionWords, 1);
}

Bytes WithByte(Bytes b, size_t at, BYTE value) {
    b[at] = value;
    return b;
}

Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

icmp::ExpectedEcho Expected() {
    return {kDestination, kId, kSeq, kPayload.data(), kPayload.size()};
}

TEST(IcmpPacketTest, ChecksumOfKnownBytesAndOfBuiltRequests) {
    // The worked example of RFC 1071, and the same with an odd byte at the end.
    const Bytes even = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    EXPECT_EQ(icmp::Checksum(even.data(), even.size()), 0x220d);
    const Bytes odd = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7, 0x01};
    EXPECT_EQ(icmp::Checksum(odd.data(), odd.size()), 0x210d);

    for (size_t size : {0u, 1u, 31u, 32u, 1472u}) {
        Bytes payload(size, 0xA5);
        Bytes request;
        icmp::BuildEchoRequest(0xFFFF, 0x8000, payload.data(), size, true, &request);
        ASSERT_EQ(request.size(), 8 + size);
        EXPECT_EQ(request[0], icmp::kEchoRequest);
        EXPECT_EQ(request[4], 0xFF);
        EXPECT_EQ(request[6], 0x80);
        EXPECT_EQ(icmp::Checksum(request.data(), request.size()), 0) << size;
    }
}

struct Answered {
    const char* name;
    Bytes packet;
    IPAddr address;
    DWORD status;
    size_t dataSize;
};

TEST(IcmpPacketTest, TakesTheAnswersToTheRequest) {
    const Bytes reply = Echo(icmp::kEchoReply, kId, kSeq, kPayload);
    Bytes padded = Ip(kDestination, kClient, reply);
    padded.insert(padded.end(), {0, 0, 0, 0});  // Bytes past the packet's own length.
    const Answered cases[] = {
        {"echo reply", Ip(kDestination, kClient, reply), kDestination, IP_SUCCESS, 32},
        {"echo reply behind IP options", Ip(kDestination, kClient, reply, 3), kDestination,
         IP_SUCCESS, 32},
        {"echo reply with trailing bytes", padded, kDestination, IP_SUCCESS, 32},
        {"time exceeded quoting 8 bytes", Ip(kRouter, kClient, Error(11, 0, OurRequest(), 28)),
         kRouter, IP_TTL_EXPIRED_TRANSIT, 0},
        {"time exceeded quoting all, request with IP options",
         Ip(kRouter, kClient, Error(11, 0, OurRequest(kId, kSeq, kDestination, 2), 500)), kRouter,
         IP_TTL_EXPIRED_TRANSIT, 0},
        {"fragmentation needed", Ip(kRouter, kClient, Error(3, 4, OurRequest(), 28)), kRouter,
         IP_PACKET_TOO_BIG, 0},
        {"host unreachable", Ip(kRouter, kClient, Error(3, 1, OurRequest(), 40)), kRouter,
         IP_DEST_HOST_UNREACHABLE, 0},
        {"parameter problem", Ip(kRouter, kClient, Error(12, 0, OurRequest(), 28)), kRouter,
         IP_PARAM_PROBLEM, 0},
    };
    for (const Answered& c : cases) {
        icmp::ParsedAnswer answer;
        ASSERT_TRUE(icmp::ParseRawPacket(c.packet.data(), c.packet.size(), Expected(), &answer))
            << c.name;
        EXPECT_EQ(answer.address, c.address) << c.name;
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.size, c.dataSize) << c.name;
        EXPECT_EQ(answer.ttl, 61) << c.name;
        if (c.dataSize > 0) {
            EXPECT_EQ(Bytes(answer.data, answer.data + answer.size), kPayload) << c.name;
        }
    }
}

TEST(IcmpPacketTest, ReportsTheAnswersIpFields) {
    const Bytes packet =
        Ip(kDestination, kClient, Echo(icmp::kEchoReply, kId, kSeq, kPayload), 0, 250, 0x28, true);
    icmp::ParsedAnswer answer;
    ASSERT_TRUE(icmp::ParseRawPacket(packet.data(), packet.size(), Expected(), &answer));
    EXPECT_EQ(answer.ttl, 250);
    EXPECT_EQ(answer.tos, 0x28);
    EXPECT_EQ(answer.flags, IP_FLAG_DF);
}

struct Ignored {
    const char* name;
    Bytes packet;
};

TEST(IcmpPacketTest, IgnoresEverythingElse) {
    const Bytes reply = Ip(kDestination, kClient, Echo(icmp::kEchoReply, kId, kSeq, kPayload));
    const Bytes exceeded = Ip(kRouter, kClient, Error(11, 0, OurRequest(), 28));
    const size_t outerIcmp = 20;
    Bytes shortPayload(kPayload.begin(), kPayload.end() - 1);
    Bytes longPayload = kPayload;
    longPayload.push_back(0x45);
    Bytes otherPayload = kPayload;
    otherPayload[31] = 0x46;
    Bytes badChecksum = reply;
    badChecksum[outerIcmp + 2] ^= 0xFF;
    Bytes claimsMore = reply;
    PutWord(claimsMore, 2, static_cast<WORD>(reply.size() + 1));
    Bytes claimsLessThanHeader = reply;
    PutWord(claimsLessThanHeader, 2, 19);

    const Ignored cases[] = {
        {"our own request looped back", OurRequest()},
        {"another identifier", Ip(kDestination, kClient, Echo(0, kId + 1, kSeq, kPayload))},
        {"an earlier request", Ip(kDestination, kClient, Echo(0, kId, kSeq - 1, kPayload))},
        {"a payload one byte short", Ip(kDestination, kClient, Echo(0, kId, kSeq, shortPayload))},
        {"a payload one byte long", Ip(kDestination, kClient, Echo(0, kId, kSeq, longPayload))},
        {"another payload", Ip(kDestination, kClient, Echo(0, kId, kSeq, otherPayload))},
        {"an echo reply with a nonzero code",
         Ip(kDestination, kClient, Echo(0, kId, kSeq, kPayload, 1))},
        {"a bad checksum", badChecksum},
        {"not ICMP", Ip(kDestination, kClient, Echo(0, kId, kSeq, kPayload), 0, 61, 0, false, 17)},
        {"IP version 6", WithByte(reply, 0, 0x65)},
        {"a header length under 20", WithByte(reply, 0, 0x44)},
        {"a header length beyond the packet", Cut(WithByte(reply, 0, 0x4F), 40)},
        {"a total length beyond what arrived", claimsMore},
        {"a total length under the header", claimsLessThanHeader},
        {"cut to 19 bytes", Cut(reply, 19)},
        {"an ICMP header cut short", Cut(Ip(kDestination, kClient, Bytes(7, 0)), 27)},
        {"an error about another request",
         Ip(kRouter, kClient, Error(11, 0, OurRequest(kId, kSeq + 1), 28))},
        {"an error about another process's request",
         Ip(kRouter, kClient, Error(11, 0, OurRequest(kId ^ 0x8000), 28))},
        {"an error about a request to elsewhere",
         Ip(kRouter, kClient, Error(11, 0, OurRequest(kId, kSeq, kRouter), 28))},
        {"an error quoting other payload",
         Ip(kRouter, kClient,
            Error(11, 0, OurRequest(kId, kSeq, kDestination, 0, otherPayload), 100))},
        {"an error quoting 7 bytes of the request",
         Ip(kRouter, kClient, Error(11, 0, OurRequest(), 27))},
        {"an error quoting an echo reply",
         Ip(kRouter, kClient,
            Error(11, 0, Ip(kClient, kDestination, Echo(0, kId, kSeq, kPayload)), 28))},
        {"an error whose quoted header length is bogus",
         Ip(kRouter, kClient, Error(11, 0, WithByte(OurRequest(), 0, 0x4F), 28))},
        {"an echo reply from another source",
         Ip(kRouter, kClient, Echo(icmp::kEchoReply, kId, kSeq, kPayload))},
        {"a redirect quoting the request", Ip(kRouter, kClient, Error(5, 0, OurRequest(), 28))},
        {"a source quench quoting the request",
         Ip(kRouter, kClient, Error(4, 0, OurRequest(), 28))},
        {"an unreachable of an undefined code",
         Ip(kRouter, kClient, Error(3, 16, OurRequest(), 28))},
        {"a time-exceeded of reassembly", Ip(kRouter, kClient, Error(11, 1, OurRequest(), 28))},
        {"a time-exceeded of an undefined code",
         Ip(kRouter, kClient, Error(11, 2, OurRequest(), 28))},
        {"a parameter problem of an undefined code",
         Ip(kRouter, kClient, Error(12, 3, OurRequest(), 28))},
        {"an error of another type quoting the request",
         Ip(kRouter, kClient, Error(13, 0, OurRequest(), 28))},
    };
    // The cases above must not pass merely because the test's own packets are broken.
    icmp::ParsedAnswer answer;
    ASSERT_TRUE(icmp::ParseRawPacket(reply.data(), reply.size(), Expected(), &answer));
    ASSERT_TRUE(icmp::ParseRawPacket(exceeded.data(), exceeded.size(), Expected(), &answer));
    for (const Ignored& c : cases) {
        EXPECT_FALSE(icmp::ParseRawPacket(c.packet.data(), c.packet.size(), Expected(), &answer))
            << c.name;
    }
}

// The statuses that matter most, and the messages that a request must never take for an
// answer whatever their code.
// Given packets as the echo helper's one raw socket receives them, the request each would
// answer is read from where the packet holds it: an echo reply's own header, or the quoted
// request behind the quoted IP header, whatever that header's length; packets too short to
// hold it name none.
TEST(IcmpPacketTest, FindsTheRequestAPacketWouldAnswer) {
    const Bytes reply = Ip(kDestination, kClient, Echo(icmp::kEchoReply, 0x1111, 0x2222, kPayload));
    const Bytes quoting = Ip(kRouter, kClient, Error(11, 0, OurRequest(0x3333, 0x4444), 28));
    const Bytes quotingOptions =
        Ip(kRouter, kClient, Error(3, 1, OurRequest(0x5555, 0x6666, kDestination, 3), 40), 2);
    struct {
        const char* name;
        Bytes packet;
        bool found;
        WORD id;
        WORD seq;
    } const cases[] = {
        {"echo reply", reply, true, 0x1111, 0x2222},
        {"time exceeded", quoting, true, 0x3333, 0x4444},
        {"both headers with options", quotingOptions, true, 0x5555, 0x6666},
        {"reply's header cut short", Cut(reply, 20 + 7), false, 0, 0},
        {"no quoted header", Cut(quoting, 20 + 8), false, 0, 0},
        {"quoted request cut short", Cut(quoting, 20 + 8 + 20 + 7), false, 0, 0},
        {"IP header longer than the packet", WithByte(Cut(reply, 24), 0, 0x4F), false, 0, 0},
        {"no IP header", Cut(reply, 19), false, 0, 0},
    };
    for (const auto& c : cases) {
        WORD id = 0;
        WORD seq = 0;
        EXPECT_EQ(icmp::AnsweredRequest(c.packet.data(), c.packet.size(), &id, &seq), c.found)
            << c.name;
        if (c.found) {
            EXPECT_EQ(id, c.id) << c.name;
            EXPECT_EQ(seq, c.seq) << c.name;
        }
    }
}

TEST(IcmpPacketTest, AnswerStatusOfTypesAndCodes) {
    constexpr DWORD kNone = ~0u;  // No answer.
    struct {
        BYTE type;
        BYTE code;
        DWORD status;
    } const cases[] = {
        {0, 0, IP_SUCCESS},
        {0, 1, kNone},
        {11, 0, IP_TTL_EXPIRED_TRANSIT},
        {11, 1, kNone},
        {11, 2, kNone},
        {3, 0, IP_DEST_NET_UNREACHABLE},
        {3, 1, IP_DEST_HOST_UNREACHABLE},
        {3, 2, IP_DEST_PROT_UNREACHABLE},
        {3, 3, IP_DEST_PORT_UNREACHABLE},
        {3, 4, IP_PACKET_TOO_BIG},
        {3, 5, IP_BAD_ROUTE},
        {3, 6, IP_DEST_NET_UNREACHABLE},
        {3, 7, IP_DEST_HOST_UNREACHABLE},
        {3, 9, IP_DEST_NET_UNREACHABLE},
        {3, 13, IP_DEST_HOST_UNREACHABLE},
        {3, 15, IP_DEST_HOST_UNREACHABLE},
        {3, 16, kNone},
        {12, 0, IP_PARAM_PROBLEM},
        {12, 2, IP_PARAM_PROBLEM},
        {12, 3, kNone},
        {8, 0, kNone},
    };
    for (const auto& c : cases) {
        DWORD status = kNone;
        const bool answers = icmp::AnswerStatus(c.type, c.code, &status);
        EXPECT_EQ(answers, c.status != kNone) << "type " << int{c.type} << " code " << int{c.code};
        EXPECT_EQ(status, c.status) << "type " << int{c.type} << " code " << int{c.code};
    }
    // Source quench and redirect are never an answer, whatever their code; the type filter's
    // mask names exactly the types of which some code is.
    uint32_t types = 0;
    for (int type = 0; type < 256; ++type) {
        for (int code = 0; code < 256; ++code) {
            DWORD status = 0;
            if (icmp::AnswerStatus(static_cast<BYTE>(type), static_cast<BYTE>(code), &status)) {
                EXPECT_NE(type, icmp::kSourceQuench) << code;
                EXPECT_NE(type, icmp::kRedirect) << code;
                ASSERT_LT(type, 32);
                types |= 1u << type;
            }
        }
    }
    EXPECT_EQ(icmp::AnswerTypes(), types);
    EXPECT_EQ(types, (1u << 0) | (1u << 3) | (1u << 11) | (1u << 12));
}

}  // namespace
