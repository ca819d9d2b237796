// SPDX-License-Identifier: MIT
#include "icmp/packet.h"

#include <algorithm>
#include <cstring>

namespace icmp {

namespace {

constexpr BYTE kProtocolIcmp = 1;
constexpr WORD kIpFlagDontFragment = 0x4000;

WORD ReadWord(const BYTE* at) {
    return static_cast<WORD>((at[0] << 8) | at[1]);
}

void WriteWord(BYTE* at, WORD value) {
    at[0] = static_cast<BYTE>(value >> 8);
    at[1] = static_cast<BYTE>(value & 0xFF);
}

IPAddr ReadAddress(const BYTE* at) {
    IPAddr address;
    std::memcpy(&address, at, sizeof(address));
    return address;
}

// The IP header at `packet`, when it is a well-formed IPv4 header of an ICMP packet that lies
// wholly within `size` bytes: its length, and the packet's length by its own account (which a
// quoted header may give as more than was quoted). 0 when it is not.
size_t IcmpIpHeaderLength(const BYTE* packet, size_t size, size_t* totalLength) {
    if (size < kMinIpHeaderSize || (packet[0] >> 4) != 4) {
        return 0;
    }
    size_t headerLength = static_cast<size_t>(packet[0] & 0x0F) * 4;
    if (headerLength < kMinIpHeaderSize || headerLength > size || packet[9] != kProtocolIcmp) {
        return 0;
    }
    *totalLength = ReadWord(packet + 2);
    if (*totalLength < headerLength) {
        return 0;
    }
    return headerLength;
}

}  // namespace

bool IsUnicastDestination(IPAddr destination) {
    BYTE first;
    std::memcpy(&first, &destination, 1);  // The first octet, in network byte order.
    return first != 0 && first < 224;
}

WORD Checksum(const BYTE* data, size_t size) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < size; i += 2) {
        sum += ReadWord(data + i);
    }
    if (i < size) {
        sum += static_cast<uint32_t>(data[i]) << 8;
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // Stored big-endian like every other field; returned in host order for WriteWord.
    return static_cast<WORD>(~sum & 0xFFFF);
}

void BuildEchoRequest(WORD id, WORD seq, const BYTE* data, size_t size, bool withChecksum,
                      std::vector<BYTE>* packet) {
    packet->assign(kIcmpHeaderSize + size, 0);
    BYTE* p = packet->data();
    p[0] = kEchoRequest;
    p[1] = 0;
    WriteWord(p + 4, id);
    WriteWord(p + 6, seq);
    if (size > 0) {
        std::memcpy(p + kIcmpHeaderSize, data, size);
    }
    if (withChecksum) {
        WriteWord(p + 2, Checksum(p, packet->size()));
    }
}

namespace {

// The ICMP messages that answer an echo request, by type and code, with the status of each as
// Windows' own echo service reports it (ipexport.h's IP_* values). Destination unreachable
// has one status for each kind of failure; the codes that RFC 1122 and RFC 1812 added later
// say more precisely what is unreachable and why, and each takes the status of the network or
// the host that it names. Whatever is not listed is no answer.
struct AnswerKind {
    BYTE type;
    BYTE code;
    DWORD status;
};

constexpr AnswerKind kAnswerKinds[] = {
    {kEchoReply, 0, IP_SUCCESS},
    {kDestinationUnreachable, 0, IP_DEST_NET_UNREACHABLE},
    {kDestinationUnreachable, 1, IP_DEST_HOST_UNREACHABLE},
    {kDestinationUnreachable, 2, IP_DEST_PROT_UNREACHABLE},
    {kDestinationUnreachable, 3, IP_DEST_PORT_UNREACHABLE},
    {kDestinationUnreachable, 4, IP_PACKET_TOO_BIG},          // Fragmentation needed and DF set.
    {kDestinationUnreachable, 5, IP_BAD_ROUTE},               // Source route failed.
    {kDestinationUnreachable, 6, IP_DEST_NET_UNREACHABLE},    // Network unknown.
    {kDestinationUnreachable, 7, IP_DEST_HOST_UNREACHABLE},   // Host unknown.
    {kDestinationUnreachable, 8, IP_DEST_HOST_UNREACHABLE},   // Source host isolated.
    {kDestinationUnreachable, 9, IP_DEST_NET_UNREACHABLE},    // Network prohibited.
    {kDestinationUnreachable, 10, IP_DEST_HOST_UNREACHABLE},  // Host prohibited.
    {kDestinationUnreachable, 11, IP_DEST_NET_UNREACHABLE},   // Network, for this service type.
    {kDestinationUnreachable, 12, IP_DEST_HOST_UNREACHABLE},  // Host, for this service type.
    {kDestinationUnreachable, 13, IP_DEST_HOST_UNREACHABLE},  // Communication prohibited.
    {kDestinationUnreachable, 14, IP_DEST_HOST_UNREACHABLE},  // Host precedence violation.
    {kDestinationUnreachable, 15, IP_DEST_HOST_UNREACHABLE},  // Precedence cut-off.
    // Not the time-exceeded of reassembly (code 1, IP_TTL_EXPIRED_REASSEM on Windows): Linux
    // hands it to no datagram socket, and the service's small requests are never fragmented.
    {kTimeExceeded, 0, IP_TTL_EXPIRED_TRANSIT},
    {kParameterProblem, 0, IP_PARAM_PROBLEM},  // The pointer names the bad octet.
    {kParameterProblem, 1, IP_PARAM_PROBLEM},  // A required option is missing.
    {kParameterProblem, 2, IP_PARAM_PROBLEM},  // Bad length.
};

}  // namespace

bool AnswerStatus(BYTE type, BYTE code, DWORD* status) {
    for (const AnswerKind& kind : kAnswerKinds) {
        if (kind.type == type && kind.code == code) {
            *status = kind.status;
            return true;
        }
    }
    return false;
}

uint32_t AnswerTypes() {
    uint32_t types = 0;
    for (const AnswerKind& kind : kAnswerKinds) {
        types |= 1u << kind.type;
    }
    return types;
}

bool MatchEchoReply(const BYTE* icmp, size_t size, IPAddr source, const ExpectedEcho& expected,
                    ParsedAnswer* answer) {
    if (source != expected.destination || size < kIcmpHeaderSize || icmp[0] != kEchoReply ||
        icmp[1] != 0 || Checksum(icmp, size) != 0 || ReadWord(icmp + 4) != expected.id ||
        ReadWord(icmp + 6) != expected.seq || size - kIcmpHeaderSize != expected.size ||
        (expected.size > 0 &&
         std::memcmp(icmp + kIcmpHeaderSize, expected.data, expected.size) != 0)) {
        return false;
    }
    answer->data = icmp + kIcmpHeaderSize;
    answer->size = expected.size;
    return true;
}

bool QuotesRequest(const BYTE* quoted, size_t size, const ExpectedEcho& expected) {
    if (size < kIcmpHeaderSize || quoted[0] != kEchoRequest || quoted[1] != 0 ||
        ReadWord(quoted + 4) != expected.id || ReadWord(quoted + 6) != expected.seq) {
        return false;
    }
    // Routers quote as much of the request as they like, often none of its payload; whatever
    // they did quote must be ours.
    size_t payload = std::min(size - kIcmpHeaderSize, expected.size);
    return payload == 0 || std::memcmp(quoted + kIcmpHeaderSize, expected.data, payload) == 0;
}

bool ParseRawPacket(const BYTE* packet, size_t size, const ExpectedEcho& expected,
                    ParsedAnswer* answer) {
    size_t totalLength = 0;
    size_t headerLength = IcmpIpHeaderLength(packet, size, &totalLength);
    // A packet that claims more bytes than arrived was cut short somewhere: its checksum cannot
    // be checked, so it cannot be trusted. Bytes beyond its own length are not part of it.
    if (headerLength == 0 || totalLength > size) {
        return false;
    }
    const BYTE* icmp = packet + headerLength;
    size_t icmpSize = totalLength - headerLength;
    if (icmpSize < kIcmpHeaderSize || Checksum(icmp, icmpSize) != 0) {
        return false;
    }

    ParsedAnswer parsed;
    if (!AnswerStatus(icmp[0], icmp[1], &parsed.status)) {
        return false;
    }
    if (icmp[0] == kEchoReply) {
        if (!MatchEchoReply(icmp, icmpSize, ReadAddress(packet + 12), expected, &parsed)) {
            return false;
        }
    } else {
        // The error quotes our request's IP header, which may carry options of its own, and
        // then at least the first 8 bytes of our ICMP request.
        const BYTE* inner = icmp + kIcmpHeaderSize;
        size_t innerSize = icmpSize - kIcmpHeaderSize;
        size_t innerTotal = 0;
        size_t innerHeader = IcmpIpHeaderLength(inner, innerSize, &innerTotal);
        if (innerHeader == 0 || ReadAddress(inner + 16) != expected.destination) {
            return false;
        }
        size_t quoted = std::min(innerSize, innerTotal) - innerHeader;
        if (!QuotesRequest(inner + innerHeader, quoted, expected)) {
            return false;
        }
    }
    parsed.address = ReadAddress(packet + 12);
    parsed.ttl = packet[8];
    parsed.tos = packet[1];
    parsed.flags = (ReadWord(packet + 6) & kIpFlagDontFragment) != 0 ? IP_FLAG_DF : 0;
    *answer = parsed;
    return true;
}

bool AnsweredRequest(const BYTE* packet, size_t size, WORD* id, WORD* seq) {
    if (size < kMinIpHeaderSize) {
        return false;
    }
    size_t at = static_cast<size_t>(packet[0] & 0x0F) * 4;
    if (at + kIcmpHeaderSize > size) {
        return false;
    }
    if (packet[at] != kEchoReply) {
        // The quoted IP header, with its own length, then the quoted request's header.
        at += kIcmpHeaderSize;
        if (at >= size) {
            return false;
        }
        at += static_cast<size_t>(packet[at] & 0x0F) * 4;
        if (at + kIcmpHeaderSize > size) {
            return false;
        }
    }
    *id = ReadWord(packet + at + 4);
    *seq = ReadWord(packet + at + 6);
    return true;
}

}  // namespace icmp
